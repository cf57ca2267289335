// The arguments a restart with rights passes on: everything after the
// program's name, untouched.
#include <gtest/gtest.h>

#include "app/common/program_arguments.h"

namespace {

TEST(ProgramArguments, EverythingAfterTheProgramsName) {
    const struct {
        std::u16string line, arguments;
    } cases[] = {
        {u"", u""},
        {u"Lumidex.exe", u""},
        {u"Lumidex.exe   ", u""},
        {u"Lumidex.exe -r", u"-r"},
        {u"C:\\Tools\\Lumidex.exe\t -S \"中文 目录\"", u"-S \"中文 目录\""},
        {u"\"C:\\Program Files\\Lumidex\\Lumidex.exe\" -x  a  b", u"-x  a  b"},
        {u"\"C:\\Program Files\\Lumidex\\Lumidex.exe\"-x", u"-x"},  // no space needed after the quote
        {u"\"C:\\unclosed quote -x", u""},                          // the name runs to the end
    };
    for (const auto& c : cases) EXPECT_EQ(ArgumentsAfterProgramName(c.line), c.arguments);
}

}  // namespace
