// Options of a subcommand read with getopt_long: options and words may
// come in any order, "--" ends the options, and anything else that starts
// with "-" is an option, never a word. Errors name the option.
#pragma once

#include <getopt.h>

#include <string>

// What NextOption returns for an unknown option or a missing value, after
// its message on stderr.
constexpr int kBadOption = '?';

// argc/argv: the subcommand's own arguments, argv[-1] being its name (what
// getopt_long takes for the program's name). Call until it returns -1;
// the words are then argv[WordsStart() - 1 ...] in the given order.
class OptionReader {
public:
    OptionReader(const char* command, int argc, char** argv, const char* shortOptions, const option* longOptions);
    // The next option's code (its `val`), -1 after the last, or kBadOption.
    int Next();
    // The current option's value (for options with one).
    const char* Value() const { return optarg; }
    // The current option's long name; null when it was given in short form.
    const char* LongName() const { return longIndex_ >= 0 ? longOptions_[longIndex_].name : nullptr; }
    // The words after every option was read: words()[0 .. WordCount()).
    char** Words() const { return argv_ + optind; }
    int WordCount() const { return argc_ - optind; }

private:
    const char* command_;
    int argc_;
    char** argv_;
    std::string shortOptions_;
    const option* longOptions_;
    int longIndex_ = -1;
};
