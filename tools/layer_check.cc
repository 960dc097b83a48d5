// The program of a layer check (CMakeLists.txt): it is only linked, never
// run; the objects of the layer it is linked with are the point.  A use of
// a higher layer that calls nothing (a header's types and constants only)
// links; the include check (include_check.cc) finds that one.
int main() { return 0; }
