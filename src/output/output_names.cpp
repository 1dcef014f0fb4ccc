// What the outputs of both platforms share: the names of the run's open descriptors, the
// comparison of two files' identities and the hidden temporaries' names.
#include "output/output_target.h"

namespace {

// Digits only, as a descriptor number (at most 9 of them), or -1.
int DescriptorNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return -1;
    }
    int number = 0;
    for (const char digit : digits) {
        number = number * 10 + (digit - '0');
    }
    return number;
}

}  // namespace

int OutputDescriptor(const std::string& name) {
    if (name == "-" || name == "/dev/stdout") {
        return 1;
    }
    if (name == "/dev/stderr") {
        return 2;
    }
    if (name == "/dev/stdin") {
        return 0;
    }
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            return DescriptorNumber(std::string_view(name).substr(prefix.size()));
        }
    }
    return -1;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && !a.shared && !b.shared && a.device == b.device &&
           a.inode == b.inode && a.newName == b.newName;
}

bool IsHiddenNameOf(std::string_view name,
                    const std::function<bool(std::string_view base)>& isOurs) {
    const std::size_t mark = name.rfind(".part-");
    if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark < 2) {
        return false;
    }
    // ".<base>.part-<pid>-<n>": the tail is two numbers joined by a dash.
    const std::string_view tail = name.substr(mark + 6);
    const std::size_t dash = tail.find('-');
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(tail.substr(0, dash)) &&
           digits(tail.substr(dash + 1)) && isOurs(name.substr(1, mark - 1));
}
