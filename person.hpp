#pragma once

#include <cstdint>
#include <iostream>
#include <string>
#include <utility>

// One person: an age in years, a first and a last name, and whether the
// person is alive. printMe writes a one-line description to standard output.
class Person {
public:
    Person() = default;

    Person(std::int32_t _age, std::string _firstName, std::string _lastName, bool _isAlive)
        : age{_age},
          firstName{std::move(_firstName)},
          lastName{std::move(_lastName)},
          isAlive{_isAlive}
    {
    }

    // No member is const: every operation is for a modifiable Person.
    std::int32_t getAge() { return age; } // NOLINT(readability-make-member-function-const)
    // A caller gets the names as copies of its own, never as references
    // into the record.
    // cppcheck-suppress returnByReference ; a copy by design
    std::string getFirstName() { return firstName; }
    // cppcheck-suppress returnByReference ; a copy by design
    std::string getLastName() { return lastName; }
    bool getIsAlive() { return isAlive; } // NOLINT(readability-make-member-function-const)

    void printMe() { printMe(std::string{}); }

    // Writes the line piece by piece; strings go out by their length, so
    // embedded zero bytes and newlines are written like any other byte.
    // std::endl flushes, so each line has left the program when this returns.
    // The stream's state is left to the caller to examine. The prefix is a
    // copy of its own, as the other strings of the record are.
    // cppcheck-suppress passedByValue
    void printMe(std::string prefix) // NOLINT(performance-unnecessary-value-param)
    {
        // NOLINTBEGIN(performance-avoid-endl): its flush is the point, as said above
        std::cout << prefix << "My name is " << firstName << ' ' << lastName << " and I am " << age
                  << " years old, and I am " << (isAlive ? "alive!." : "not alive.") << std::endl;
        // NOLINTEND(performance-avoid-endl)
    }

private:
    std::int32_t age{0};
    std::string firstName;
    std::string lastName;
    bool isAlive{false};
};
