// A child for the process tests: prints each argument on a line as it arrived, or with
// "--exit N" ends with status N, or with "--sleep S" waits S seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    if(argc == 3 && strcmp(argv[1], "--exit") == 0)
        return atoi(argv[2]);
    if(argc == 3 && strcmp(argv[1], "--sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(atoi(argv[2])));
        return 0;
    }
    for(int i = 1; i < argc; i++)
        printf("%s\n", argv[i]);
    return 0;
}
