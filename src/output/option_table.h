// The programs' command lines: each program's options are one table of rows, which the one parser
// reads the arguments with and the one manual printer lays out. What differs between the programs
// is said by the table (its operands, its value syntax), not written again.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

enum class OptionValue {
    kNone,      // a flag
    kRequired,  // the next argument (or, where the table allows it, what follows '=')
    kOptional,  // the next argument unless it is an option or empty (a flag then)
};

// One option, or a heading of the manual (a row without a name, whose help is printed as it
// stands).
template <typename Options>
struct OptionRow {
    const char* name = nullptr;   // "--map"
    const char* alias = nullptr;  // "-v", or nullptr
    OptionValue takes = OptionValue::kNone;
    const char* value = nullptr;  // the value's name in the manual: "LIST", "[SOURCE]"
    bool repeatable = true;       // false: given a second time under the same name, an error
    // Takes the value (empty for a flag, or an optional value not given); false with a message
    // when the value is wrong.
    bool (*apply)(const std::string& value, Options* options, std::string* error) = nullptr;
    const char* help = "";  // the manual's text, its lines apart by '\n'
};

template <typename Options>
struct OptionTable {
    std::span<const OptionRow<Options>> rows;
    // An argument that is no option: the program's (a FILE), in order, false with a message when
    // it is wrong; "--" then makes an operand of every argument after it. nullptr: no operands,
    // and such an argument is an error.
    bool (*operand)(const std::string& arg, Options* options, std::string* error) = nullptr;
    // "--name=value" as well as "--name value"; a value that is empty is then missing.
    bool valueAfterEquals = false;
    std::size_t helpColumn = 24;  // where the manual's help texts begin
};

namespace option_table {

template <typename Options>
const OptionRow<Options>* Find(const OptionTable<Options>& table, const std::string& name) {
    for (const OptionRow<Options>& row : table.rows) {
        if (row.name != nullptr &&
            (name == row.name || (row.alias != nullptr && name == row.alias))) {
            return &row;
        }
    }
    return nullptr;
}

// One row of the manual: "  ALIAS, NAME VALUE" with its help from the column on (two spaces after
// names that reach the column), each further line of the help indented to the column.
inline void AppendManualRow(std::string* manual, const char* name, const char* alias,
                            const char* value, const char* help, std::size_t column) {
    std::string names = "  ";
    if (alias != nullptr) {
        names += std::string(alias) + ", ";
    }
    names += name;
    if (value != nullptr) {
        names += std::string(" ") + value;
    }
    names += names.size() < column ? std::string(column - names.size(), ' ') : "  ";
    *manual += names;
    for (const char* c = help; *c != '\0'; ++c) {
        *manual += *c;
        if (*c == '\n') {
            *manual += std::string(column, ' ');
        }
    }
    *manual += '\n';
}

}  // namespace option_table

// Reads args (the arguments after the program's name) into *options, through the table's rows and
// operand. The first argument that is wrong ends the reading: false, with a one-line message in
// *error that names it; *options is then as the rows left it.
template <typename Options>
bool ParseOptionTable(const OptionTable<Options>& table, const std::vector<std::string>& args,
                      Options* options, std::string* error) {
    std::vector<std::string> seen;  // the names of the rows that may be given once, as given
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (table.operand != nullptr) {
            const bool looksLikeOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
            if (looksLikeOption && arg == "--") {
                optionsEnded = true;
                continue;
            }
            if (!looksLikeOption) {
                if (!table.operand(arg, options, error)) {
                    return false;
                }
                continue;
            }
        }
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        const std::size_t equals = arg.find('=');
        if (table.valueAfterEquals && arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            name = arg.substr(0, equals);
            hasValue = true;
        }
        // A flag whose name holds '=' is matched whole.
        const OptionRow<Options>* row = option_table::Find(table, arg);
        if (row != nullptr) {
            name = arg;
            hasValue = false;
        } else {
            row = option_table::Find(table, name);
        }
        if (row == nullptr) {
            *error = name.rfind("-", 0) == 0 ? "unknown option '" + name + "'"
                                             : "unexpected argument '" + name + "'";
            return false;
        }
        if (!row->repeatable) {
            for (const std::string& earlier : seen) {
                if (earlier == name) {
                    *error = name + " is given more than once";
                    return false;
                }
            }
            seen.push_back(name);
        }
        if (row->takes == OptionValue::kNone && hasValue) {
            *error = name + " takes no value";
            return false;
        }
        if (row->takes == OptionValue::kRequired && !hasValue) {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (row->takes == OptionValue::kOptional && i + 1 < args.size() && !args[i + 1].empty() &&
            args[i + 1][0] != '-') {
            value = args[++i];
        }
        if (table.valueAfterEquals && row->takes == OptionValue::kRequired && value.empty()) {
            *error = name + " needs a value";
            return false;
        }
        std::string problem;
        if (!row->apply(value, options, &problem)) {
            *error = name + ": " + problem;
            return false;
        }
    }
    return true;
}

// The table's rows as the manual lists them, between the texts before and after them.
template <typename Options>
std::string OptionManual(const OptionTable<Options>& table, const char* before, const char* after) {
    std::string manual = before;
    for (const OptionRow<Options>& row : table.rows) {
        if (row.name == nullptr) {
            manual += std::string(row.help) + "\n";
        } else {
            option_table::AppendManualRow(&manual, row.name, row.alias, row.value, row.help,
                                          table.helpColumn);
        }
    }
    return manual + after;
}
