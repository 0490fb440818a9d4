// Line reading for the players' own text files (input.ini, keybinds.ini): a line never grows
// past a limit in memory, and a whole file is read only up to a limit, so a huge or binary file
// costs neither unbounded memory nor unbounded time.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace cvx::host {

class BoundedLines {
public:
    BoundedLines(std::istream& in, std::size_t line_max, std::size_t file_max)
        : in_(in), line_max_(line_max), file_left_(file_max) {}

    // The next line without its LF into `line`; false at the end of the file or of the file
    // limit. `too_long` is set when the line was longer than the limit: its text is then cut
    // and callers drop it whole.
    bool next(std::string& line, bool& too_long) {
        line.clear();
        too_long = false;
        if (file_left_ == 0) return false;
        bool any = false;
        int c;
        while (file_left_ > 0 && (c = in_.get()) != std::char_traits<char>::eof()) {
            --file_left_;
            any = true;
            if (c == '\n') return true;
            if (line.size() < line_max_) line.push_back(static_cast<char>(c));
            else too_long = true;
        }
        return any;
    }

private:
    std::istream& in_;
    std::size_t line_max_;
    std::size_t file_left_;
};

}  // namespace cvx::host
