#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qg {

// A document of ours (or a value in it) that cannot be decoded. `what()` is the
// sentence shown to the user after the file's name. It says where the problem is
// when the reader knows: the item of a list it lies in (`subject`, e.g.
// `rule 3 ("Work")`) and the key path inside it (`location`, e.g. `match.all[1].host`),
// and the line of the text where the reader found it (`line`, from 1; 0 when unknown),
// with its column when the text itself does not read (`column`, from 1; 0 when unknown):
//   rule 3 ("Work"), line 14, key "match.all[1].host": type must be string, but is number
//   line 4, column 3: syntax error while parsing object key - unexpected '}'; expected string literal
class DecodingError : public std::runtime_error {
  public:
    explicit DecodingError(const std::string& problem) : DecodingError(problem, {}, {}, 0, 0) {}

    // The sentence without where: what a test or a caller compares.
    const std::string& problem() const { return problem_; }
    // Keys and list positions from the outermost in: "match.all[1].host"; empty at the top.
    const std::string& location() const { return location_; }
    const std::string& subject() const { return subject_; }
    size_t line() const { return line_; }
    size_t column() const { return column_; }

    // The same problem seen one level further out, from the object or list that holds
    // the value at `segment` (a key, or a position written "[1]").
    DecodingError inside(std::string_view segment) const {
        std::string location(segment);
        if (!location_.empty()) location += (location_.front() == '[' ? "" : ".") + location_;
        return DecodingError(problem_, std::move(location), subject_, line_, column_);
    }
    // The same problem, said to lie in `subject` (a list item the user can find).
    DecodingError about(std::string subject) const {
        return DecodingError(problem_, location_, std::move(subject), line_, column_);
    }
    // The same problem, found on `line` of the text (from 1), at `column` when known.
    DecodingError atLine(size_t line, size_t column = 0) const {
        return DecodingError(problem_, location_, subject_, line, column);
    }

  private:
    DecodingError(std::string problem, std::string location, std::string subject, size_t line, size_t column)
        : std::runtime_error(text(problem, location, subject, line, column)), problem_(std::move(problem)),
          location_(std::move(location)), subject_(std::move(subject)), line_(line), column_(column) {}

    static std::string text(const std::string& problem, const std::string& location, const std::string& subject,
                            size_t line, size_t column) {
        std::string out = subject;
        if (line) out += (out.empty() ? "" : ", ") + std::string("line ") + std::to_string(line);
        if (line && column) out += ", column " + std::to_string(column);
        if (!location.empty()) out += (out.empty() ? "" : ", ") + std::string("key \"") + location + "\"";
        return out.empty() ? problem : out + ": " + problem;
    }

    std::string problem_;
    std::string location_;
    std::string subject_;
    size_t line_ = 0;
    size_t column_ = 0;
};

}  // namespace qg
