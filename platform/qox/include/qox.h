#pragma once
// Vector, matrix and box arithmetic on plain arrays of doubles.
// A vector is three doubles; a matrix is row-major; a box is min x, y, z then max x, y, z.

#ifdef __cplusplus
extern "C" {
#endif

// Writes the unit vector of in to out (out may alias in) and returns the length of in.
// When the length is at or below tol, out is set to (0, 0, 0) and the length is still returned.
double qoxVecNrm(double tol, const double in[3], double out[3]);

// 0 when the unit vector of in was written to out; 1 when in is not longer than tol,
// in which case out is left unchanged.
int qoxVecUnt(double tol, const double in[3], double out[3]);

// Angle between a and b in radians, 0..pi; 0 when either is not longer than tol.
double qoxVecAng(double tol, const double a[3], const double b[3]);

// Foot of the perpendicular from point onto the line through origin along dir (dir need
// not be unit). 0 on success, 1 when dir is not longer than tol (foot = origin then).
int qoxVecPtL(double tol, const double point[3], const double origin[3], const double dir[3],
              double foot[3]);

// Cross product c = a x b (c may alias a or b).
void qoxVecCrs(const double a[3], const double b[3], double c[3]);
// Dot product.
double qoxVecDot(const double a[3], const double b[3]);

// C = A (n x m) times B (m x k). C may alias A or B.
void qoxMtxPrd(int n, int m, int k, const double* a, const double* b, double* c);
// Copies a rows x columns matrix.
void qoxMtxCpy(int rows, int columns, const double* source, double* target);
// Sets every element to 0; the caller writes the diagonal.
void qoxMtxIni(int rows, int columns, double* matrix);
// Inverse of a square n x n matrix. 0 on success, 1 when a pivot is not larger than tol
// (singular) or n is out of range; the inverse is then left unchanged.
int qoxMtxInv(double tol, int n, const double* matrix, double* inverse);

// Box of count points (3 doubles each). An empty array gives the inverted box
// (+max, -max) that any later qoxBoxAdd replaces.
void qoxBoxPnt(int count, const double* points, double box[6]);
// Union of two boxes; result may alias a or b.
void qoxBoxAdd(const double a[6], const double b[6], double result[6]);

#ifdef __cplusplus
}
#endif
