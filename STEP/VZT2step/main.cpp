#include <cstdio>

// Stand-in until the program's settings and run are built.
int main()
{
    std::fputs("vzt2STEP: not yet available\n", stderr);
    return 1;
}
