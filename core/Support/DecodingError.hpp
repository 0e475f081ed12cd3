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
// and the line of the text where the reader found it (`line`, from 1; 0 when unknown):
//   rule 3 ("Work"), line 14, key "match.all[1].host": type must be string, but is number
class DecodingError : public std::runtime_error {
  public:
    explicit DecodingError(const std::string& problem) : DecodingError(problem, {}, {}, 0) {}

    // The sentence without where: what a test or a caller compares.
    const std::string& problem() const { return problem_; }
    // Keys and list positions from the outermost in: "match.all[1].host"; empty at the top.
    const std::string& location() const { return location_; }
    const std::string& subject() const { return subject_; }
    size_t line() const { return line_; }

    // The same problem seen one level further out, from the object or list that holds
    // the value at `segment` (a key, or a position written "[1]").
    DecodingError inside(std::string_view segment) const {
        std::string location(segment);
        if (!location_.empty()) location += (location_.front() == '[' ? "" : ".") + location_;
        return DecodingError(problem_, std::move(location), subject_, line_);
    }
    // The same problem, said to lie in `subject` (a list item the user can find).
    DecodingError about(std::string subject) const {
        return DecodingError(problem_, location_, std::move(subject), line_);
    }
    // The same problem, found on `line` of the text (from 1).
    DecodingError atLine(size_t line) const { return DecodingError(problem_, location_, subject_, line); }

  private:
    DecodingError(std::string problem, std::string location, std::string subject, size_t line)
        : std::runtime_error(text(problem, location, subject, line)), problem_(std::move(problem)),
          location_(std::move(location)), subject_(std::move(subject)), line_(line) {}

    static std::string text(const std::string& problem, const std::string& location, const std::string& subject,
                            size_t line) {
        std::string out = subject;
        if (line) out += (out.empty() ? "" : ", ") + std::string("line ") + std::to_string(line);
        if (!location.empty()) out += (out.empty() ? "" : ", ") + std::string("key \"") + location + "\"";
        return out.empty() ? problem : out + ": " + problem;
    }

    std::string problem_;
    std::string location_;
    std::string subject_;
    size_t line_ = 0;
};

}  // namespace qg
