# An assembly of machined parts made and written by Open CASCADE itself (XDE writer): the
# round trip of a file as another system writes it. Included by the benchmark and the tests.
if(NOT TARGET make_occt_assembly)
  add_executable(make_occt_assembly ${CMAKE_CURRENT_LIST_DIR}/make_occt_assembly.cpp)
  target_include_directories(make_occt_assembly SYSTEM PRIVATE ${OpenCASCADE_INCLUDE_DIR})
  target_link_libraries(make_occt_assembly PRIVATE TKernel TKMath TKG3d TKBRep TKGeomBase TKTopAlgo TKPrim TKBO
    TKFillet TKBool TKLCAF TKCAF TKXCAF TKXDESTEP TKSTEP TKXSBase)
endif()
