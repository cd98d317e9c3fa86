/* The C reference for bench/startup: the lines of person, written by one
   write call each and nothing else. output.h, which bench/startup writes
   from tests/output.txt, defines them: person_lines (each text and its
   size), person_line_count. */
#include <stddef.h>
#include <unistd.h>

#include "output.h"

int main(void)
{
    for (int i = 0; i < person_line_count; ++i) {
        if (write(STDOUT_FILENO, person_lines[i].text, person_lines[i].size) !=
            (ssize_t)person_lines[i].size) {
            return 1;
        }
    }
    return 0;
}
