#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "person.hpp"

int main()
{
    Person bl(18, "Kovi", "Quillfern", false);
    // Only a failed write may leave errno set from here on, so that the
    // reason given below is the write's, not one left by anything before.
    errno = 0;
    bl.printMe();
    bl.printMe("SUMMARY: ");

    // A run whose output was lost must not look like success to a script.
    // Once a write fails the stream stops writing, so errno still holds the
    // reason the failed write gave.
    if (!std::cout) {
        const int reason = errno;
        std::string message = "person: write error";
        if (reason != 0) {
            message += ": ";
            message += std::strerror(reason);
        }
        message += '\n';
        std::cerr << message;
        return EXIT_FAILURE;
    }
    return 0;
}
