#include "app/cli/option_reader.h"

#include <cstdio>
#include <string>

OptionReader::OptionReader(const char* command, int argc, char** argv, const char* shortOptions,
                           const option* longOptions)
    // ':' first: a missing value is told apart from an unknown option, and
    // getopt itself prints nothing.
    : command_(command), argc_(argc + 1), argv_(argv - 1), shortOptions_(std::string(":") + shortOptions),
      longOptions_(longOptions) {
    optind = 0;  // a fresh scan, in case another one ran in this process
    opterr = 0;
}

int OptionReader::Next() {
    longIndex_ = -1;
    const int code = getopt_long(argc_, argv_, shortOptions_.c_str(), longOptions_, &longIndex_);
    if (code != '?' && code != ':') return code;
    // getopt leaves the offending argument just before optind, or, for a
    // short option inside a cluster ("-ix"), in optopt.
    const std::string given = argv_[optind - 1] ? argv_[optind - 1] : "";
    std::string name = given;
    if (optopt != 0 && (given.size() < 2 || given[1] != '-')) name = std::string("-") + char(optopt);
    if (code == ':')
        std::fprintf(stderr, "lumidex %s: option %s needs a value\n", command_, name.c_str());
    else
        std::fprintf(stderr, "lumidex %s: unknown option %s\n", command_, name.c_str());
    std::fprintf(stderr, "Try 'lumidex %s --help'.\n", command_);
    return kBadOption;
}
