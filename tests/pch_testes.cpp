// Makes the precompiled header that the test programs share (see CMakeLists.txt).
int main() { return 0; }
