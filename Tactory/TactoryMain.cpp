#include <cstdio>

int main() {
    std::fputs("tactory: the command line is not built yet\n", stderr);
    return 1;
}
