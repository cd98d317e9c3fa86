/* The C reference for bench/startup: the two lines of person, written by
   the same two write calls and nothing else. */
#include <unistd.h>

static const char first[] =
    "My name is Kovi Quillfern and I am 18 years old, and I am not alive.\n";
static const char second[] =
    "SUMMARY: My name is Kovi Quillfern and I am 18 years old, and I am not alive.\n";

int main(void)
{
    if (write(STDOUT_FILENO, first, sizeof first - 1) != (ssize_t)(sizeof first - 1) ||
        write(STDOUT_FILENO, second, sizeof second - 1) != (ssize_t)(sizeof second - 1)) {
        return 1;
    }
    return 0;
}
