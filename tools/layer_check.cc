// The program of a layer check (CMakeLists.txt): it is only linked, never
// run; the objects of the layer it is linked with are the point.
int main() { return 0; }
