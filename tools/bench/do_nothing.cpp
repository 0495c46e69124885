// The floor of the headless benchmark: a C++ program that starts and ends, nothing else.
int main() { return 0; }
