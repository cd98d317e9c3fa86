/*
 * Checks what a Person writes to std::cout and what its accessors return, byte for byte. An output
 * test builds a Person, replaces the stream's buffer with one that records text and flushes, calls
 * printMe, and compares the record with a literal. The buffer of std::cout is shared by the whole
 * process, so a capture is a local object that puts the old buffer back when the test body ends.
 * Tables of cases feed the two parameterised tests, and plain tests cover flushing, the copying of
 * arguments and default construction.
 */
#include "person.hpp"
// Twice on purpose: a header that users include from several places must
// be safe to include again.
#include "person.hpp" // NOLINT(readability-duplicate-include)

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// A string buffer that notes how many bytes it held each time it was flushed.
class RecordingBuffer : public std::stringbuf {
public:
    [[nodiscard]] const std::vector<std::size_t>& flushes() const { return flushedAt; }

protected:
    int sync() override
    {
        // std::endl reaches this through the stream's flush. str() holds all the text since the
        // capture began, so the sizes noted are running totals, not the lengths of single lines.
        flushedAt.push_back(str().size());
        return std::stringbuf::sync();
    }

private:
    std::vector<std::size_t> flushedAt;
};

// Sends std::cout into a RecordingBuffer for as long as it lives.
class CoutCapture {
public:
    // buffer is declared before saved, so it is already constructed when this initialiser hands
    // its address to std::cout; the other order would pass on an object not yet built. Setting a
    // buffer also clears the stream's error flags, so a capture starts in a good state.
    CoutCapture() : saved{std::cout.rdbuf(&buffer)} {}
    // The body runs before the members are destroyed, so std::cout has let go of buffer by the
    // time it is gone.
    ~CoutCapture() { std::cout.rdbuf(saved); }
    // std::cout holds the address of this object's own buffer, and a second object would restore
    // saved again at a time of its own, so copies and moves are ruled out.
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
    CoutCapture(CoutCapture&&) = delete;
    CoutCapture& operator=(CoutCapture&&) = delete;

    [[nodiscard]] std::string text() const { return buffer.str(); }
    [[nodiscard]] const std::vector<std::size_t>& flushes() const { return buffer.flushes(); }

private:
    RecordingBuffer buffer;
    std::streambuf* saved;
};

// One row of the output table. The texts are std::string because some hold zero bytes, which a C
// string would end at. name becomes part of the test's name, so it must be unique within the
// table.
struct LineCase {
    const char* name;
    std::int32_t age;
    std::string firstName;
    std::string lastName;
    bool isAlive;
    std::string prefix;
    std::string expected;
};

// GoogleTest names a failing case by this, instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class PersonLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(PersonLine, WritesTheDescriptionAfterThePrefix)
{
    const LineCase& c = GetParam();
    Person person(c.age, c.firstName, c.lastName, c.isAlive);
    CoutCapture capture;

    person.printMe(c.prefix);

    EXPECT_EQ(capture.text(), c.expected);
    // The capture cleared the flags, so a bad state here can only come from the call above.
    EXPECT_TRUE(std::cout.good());
}

constexpr std::int32_t maxAge = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t minAge = std::numeric_limits<std::int32_t>::min();

// Texts with zero bytes need the s suffix: "a\0b\0"s keeps its 4 bytes, while the plain literal
// would become the string "a". With both names empty the line has three spaces after "is": the one
// before the first name, the one between the names and the one before "and".
INSTANTIATE_TEST_SUITE_P(
    Cases, PersonLine,
    ::testing::Values(
        LineCase{"EmptyPrefix", 18, "Kovi", "Quillfern", false, "",
                 "My name is Kovi Quillfern and I am 18 years old, and I am not alive.\n"},
        LineCase{"SummaryPrefix", 18, "Kovi", "Quillfern", false, "SUMMARY: ",
                 "SUMMARY: My name is Kovi Quillfern and I am 18 years old, and I am not alive.\n"},
        LineCase{"PrefixWithoutSpaceRunsStraightOn", 18, "Kovi", "Quillfern", false, "Note:",
                 "Note:My name is Kovi Quillfern and I am 18 years old, and I am not alive.\n"},
        LineCase{"PrefixEndingInNewlineBreaksTheLine", 18, "Kovi", "Quillfern", false, "Note:\n",
                 "Note:\nMy name is Kovi Quillfern and I am 18 years old, and I am not alive.\n"},
        LineCase{"PrefixWithZeroBytes", 18, "Kovi", "Quillfern", false, "a\0b\0"s,
                 "a\0b\0My name is Kovi Quillfern and I am 18 years old, and I am not alive.\n"s},
        LineCase{"EmptyNamesKeepTheirSpace", 18, "", "", false, "",
                 "My name is   and I am 18 years old, and I am not alive.\n"},
        LineCase{"FirstNameWithAZeroByteAndANewline", 18, "Ko\0v\ni"s, "Quillfern", false, "",
                 "My name is Ko\0v\ni Quillfern and I am 18 years old, and I am not alive.\n"s},
        LineCase{"LastNameWithAZeroByteAndANewline", 18, "Kovi", "Quill\0fe\nrn"s, false, "",
                 "My name is Kovi Quill\0fe\nrn and I am 18 years old, and I am not alive.\n"s},
        LineCase{"NamesInUtf8AsBytes", 18, "Zoë", "Øster-Ñúñez", false, "",
                 "My name is Zoë Øster-Ñúñez and I am 18 years old, and I am not alive.\n"},
        LineCase{"AgeZero", 0, "Kovi", "Quillfern", false, "",
                 "My name is Kovi Quillfern and I am 0 years old, and I am not alive.\n"},
        LineCase{"AgeMinusOne", -1, "Kovi", "Quillfern", false, "",
                 "My name is Kovi Quillfern and I am -1 years old, and I am not alive.\n"},
        LineCase{"AgeLargest", maxAge, "Kovi", "Quillfern", false, "",
                 "My name is Kovi Quillfern and I am 2147483647 years old, and I am not alive.\n"},
        LineCase{"AgeSmallest", minAge, "Kovi", "Quillfern", false, "",
                 "My name is Kovi Quillfern and I am -2147483648 years old, and I am not alive.\n"},
        LineCase{"Alive", 18, "Kovi", "Quillfern", true, "",
                 "My name is Kovi Quillfern and I am 18 years old, and I am alive!.\n"}),
    [](const ::testing::TestParamInfo<LineCase>& test) { return std::string{test.param.name}; });

TEST(Person, PrintMeWithoutArgumentsWritesTheBareLine)
{
    Person person(18, "Kovi", "Quillfern", false);
    CoutCapture capture;

    person.printMe();

    EXPECT_EQ(capture.text(),
              "My name is Kovi Quillfern and I am 18 years old, and I am not alive.\n");
}

// The sizes are running totals: 69 after the bare line, then 69 + 78 = 147, where 78 is 69 plus
// the 9 bytes of "SUMMARY: ". A flush in the middle of a line would add an entry and fail the
// comparison.
TEST(Person, FlushesOnceAfterEachWholeLine)
{
    Person person(18, "Kovi", "Quillfern", false);
    CoutCapture capture;

    person.printMe();
    person.printMe("SUMMARY: ");

    // 69 bytes for the bare line, 78 more for the prefixed one.
    EXPECT_EQ(capture.flushes(), (std::vector<std::size_t>{69, 147}));
    EXPECT_EQ(capture.text().size(), 147U);
}

struct FieldCase {
    const char* name;
    std::int32_t age;
    std::string firstName;
    std::string lastName;
    bool isAlive;
};

// GoogleTest finds this by the argument's namespace, so it has to stay in the same one as
// FieldCase.
void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.name;
}

class PersonAccessors : public ::testing::TestWithParam<FieldCase> {};

TEST_P(PersonAccessors, ReturnTheConstructedValues)
{
    const FieldCase& c = GetParam();
    Person person(c.age, c.firstName, c.lastName, c.isAlive);

    EXPECT_EQ(person.getAge(), c.age);
    // std::string compares by length, so bytes after a zero byte count too: "Ko\0vi"s must come
    // back with all 5.
    EXPECT_EQ(person.getFirstName(), c.firstName);
    EXPECT_EQ(person.getLastName(), c.lastName);
    EXPECT_EQ(person.getIsAlive(), c.isAlive);
}

// The ends of each field's range: an age at either end of 32 bits and next
// to zero, names that are empty or hold zero bytes, both truth values.
INSTANTIATE_TEST_SUITE_P(
    Cases, PersonAccessors,
    ::testing::Values(FieldCase{"Smallest", minAge, "", "", false},
                      FieldCase{"MinusOne", -1, "Ko\0vi"s, "Quill\0fern"s, true},
                      FieldCase{"Zero", 0, "Kovi", "Quillfern", true},
                      FieldCase{"Largest", maxAge, "\0"s, "\n\0"s, true}),
    [](const ::testing::TestParamInfo<FieldCase>& test) { return std::string{test.param.name}; });

TEST(Person, ConstructorLeavesTheCallersStringsUnchanged)
{
    // Long enough to live on the heap, where a move would take the buffer.
    constexpr const char* first = "A first name too long to fit the string itself";
    constexpr const char* last = "A last name too long to fit the string itself";
    std::string firstArg = first;
    std::string lastArg = last;

    // Both arguments are lvalues, so the by-value parameters are copies and the constructor moves
    // from those. Parameters taken by reference and then moved from would empty the caller's
    // strings.
    Person person(1, firstArg, lastArg, false);

    EXPECT_EQ(firstArg, first);
    EXPECT_EQ(lastArg, last);
    EXPECT_EQ(person.getFirstName(), first);
    EXPECT_EQ(person.getLastName(), last);
}

TEST(Person, DefaultConstructorGivesEveryFieldADefinedValue)
{
    // No initialiser here on purpose: age and isAlive get their values from the defaults in the
    // class, without which they would be indeterminate.
    Person person;

    EXPECT_EQ(person.getAge(), 0);
    EXPECT_EQ(person.getFirstName(), "");
    EXPECT_EQ(person.getLastName(), "");
    EXPECT_FALSE(person.getIsAlive());
}

} // namespace
