/*
 * Decodes binary and XML property lists, and JSON text, into one JSON value type under common
 * limits. `decode` picks the format from the first bytes: `BinaryReader` parses binary lists
 * itself, while XML goes through the property list library and `fromNode` walks the tree it
 * builds. Each property list decode has one `Budget` for its whole recursion. A broken limit or
 * damaged structure ends in `fail`, so the caller gets an `Error` and no partial result. In the
 * binary path the trailer has to be read and checked first, since the later offset, reference and
 * size tests use its fields.
 */
#include "Import/PropertyList.hpp"

#include "Support/PlistLibrary.hpp"
#include "Support/Unicode.hpp"
#include "Support/UnicodeText.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace qg::PropertyList {
namespace {

using json = nlohmann::json;

[[noreturn]] void fail(const std::string& reason) { throw Error(reason); }

// What a whole decode may still build; shared references count every time they are expanded.
struct Budget {
    size_t values = 0;
    size_t bytes = 0;

    void value() {
        // Counts before testing, so exactly `maxValues` values pass and the next one throws.
        if (++values > maxValues) fail("more than " + std::to_string(maxValues) + " values");
    }
    void take(size_t count) {
        // The first test keeps the sum from wrapping: `count` can come straight from the file,
        // while `bytes` stays at or below `maxBytes`.
        if (count > maxBytes || bytes + count > maxBytes)
            fail("more than " + std::to_string(maxBytes) + " bytes of text and data");
        bytes += count;
    }
};

// ---- binary lists -------------------------------------------------------------

class BinaryReader {
  public:
    explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}

    json read() {
        constexpr size_t headerSize = 8, trailerSize = 32;
        // Anything under 41 bytes fails here, so the trailer reads below stay inside the buffer.
        if (bytes_.size() < headerSize + 1 + trailerSize) fail("the binary property list is truncated");
        size_t trailer = bytes_.size() - trailerSize;
        // Trailer fields by position: byte 6 is the width of an offset, byte 7 the width of a
        // reference, then come three 8-byte numbers for the object count, the top object and the
        // table offset.
        offsetSize_ = byte(trailer + 6);
        refSize_ = byte(trailer + 7);
        uint64_t count = unsignedAt(trailer + 8, 8);
        uint64_t top = unsignedAt(trailer + 16, 8);
        uint64_t tableOffset = unsignedAt(trailer + 24, 8);
        // The widths have to be checked before `offsetSize_` is used as a divisor; eight bytes is
        // also the most that `unsignedAt` can hold.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            fail("the binary property list's trailer is damaged");
        // Objects lie between the header and the offset table; the table ends at the trailer.
        if (tableOffset < headerSize + 1 || tableOffset > trailer)
            fail("the binary property list's offset table lies outside the file");
        // Dividing instead of multiplying keeps a huge count from wrapping. With 10 table bytes
        // and 2-byte offsets, 5 objects fit and a count of 6 fails.
        if (count == 0 || count > (trailer - tableOffset) / offsetSize_)
            fail("the binary property list's object count does not fit the file");
        if (count > maxValues) fail("more than " + std::to_string(maxValues) + " objects");
        if (top >= count) fail("the binary property list's top object does not exist");
        table_ = size_t(tableOffset);
        // `need` measures against this end, so an object cannot claim bytes of the table or the
        // trailer.
        objectsEnd_ = size_t(tableOffset);
        count_ = size_t(count);
        reading_.assign(count_, false);
        return object(size_t(top), 0);
    }

  private:
    // Neither this nor `unsignedAt` checks bounds; callers have to test the range first.
    uint8_t byte(size_t at) const { return uint8_t(bytes_[at]); }

    uint64_t unsignedAt(size_t at, size_t size) const {
        uint64_t value = 0;
        // Big-endian: the bytes 01 02 give 0x0102 = 258.
        for (size_t i = 0; i < size; ++i) value = (value << 8) | byte(at + i);
        return value;
    }

    // `size` bytes from `at` inside the objects' region.
    void need(size_t at, uint64_t size) const {
        // Subtracts from the end, once the first test has ruled out a negative difference, because
        // `at + size` could wrap.
        if (at > objectsEnd_ || size > objectsEnd_ - at) fail("a binary property list object runs past its region");
    }

    size_t offsetOf(size_t index) const {
        uint64_t offset = unsignedAt(table_ + index * offsetSize_, offsetSize_);
        // Once this passes, the marker byte lies in the region, so `object` can read it without
        // calling `need`.
        if (offset < 8 || offset >= objectsEnd_) fail("a binary property list object offset lies outside the file");
        return size_t(offset);
    }

    // The count after a marker: its low four bits, or an integer object after it.
    uint64_t length(size_t& at, uint8_t info) const {
        // Counts up to 14 sit in the marker itself. For the bytes AF 10 14 the low bits are 15,
        // the next marker announces a 1-byte integer, and the count is 0x14 = 20; `at` then stands
        // behind that integer.
        if (info != 0x0F) return info;
        need(at, 1);
        uint8_t marker = byte(at++);
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) fail("a binary property list length is damaged");
        size_t size = size_t(1) << (marker & 0x0F);
        need(at, size);
        uint64_t value = unsignedAt(at, size);
        at += size;
        return value;
    }

    size_t reference(size_t at) const {
        // Callers check the whole run of references with `need` beforehand. Here the number is
        // tested, because `offsetOf` and `reading_` are indexed with it.
        uint64_t ref = unsignedAt(at, refSize_);
        if (ref >= count_) fail("a binary property list object reference points at no object");
        return size_t(ref);
    }

    std::string text(size_t at, uint64_t units, bool utf16) {
        uint64_t size = utf16 ? units * 2 : units;
        // Rejects unit counts whose doubling could wrap; `size` is not used before this test.
        if (utf16 && units > (uint64_t(1) << 62)) fail("a binary property list string is too long");
        need(at, size);
        budget_.take(size_t(size));
        std::string out;
        if (!utf16) return Unicode::sanitized(bytes_.substr(at, size_t(size)));
        out.reserve(size_t(size));
        for (size_t i = 0; i < units; ++i) {
            char32_t unit = char32_t(unsignedAt(at + 2 * i, 2));
            // A high unit followed by a low one makes a single character: D83D DE00 gives 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600. The extra step of `i` passes over the low unit.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
                char32_t low = char32_t(unsignedAt(at + 2 * i + 2, 2));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    UnicodeText::appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    ++i;
                    continue;
                }
            }
            // A surrogate without its partner becomes U+FFFD, since it has no valid UTF-8 form.
            UnicodeText::appendUTF8(out, unit >= 0xD800 && unit <= 0xDFFF ? char32_t(0xFFFD) : unit);
        }
        return out;
    }

    double real(size_t at, size_t size) const {
        need(at, size);
        if (size == 4) {
            uint32_t bits = uint32_t(unsignedAt(at, 4));
            float value;
            std::memcpy(&value, &bits, 4);
            return value;
        }
        uint64_t bits = unsignedAt(at, 8);
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    }

    json object(size_t index, size_t depth) {
        // The top object has depth 0, so `maxDepth` levels below it still pass.
        if (depth > maxDepth) fail("the property list is nested more than " + std::to_string(maxDepth) + " deep");
        // Only containers whose members are being read are flagged, so an object shared by two
        // siblings is simply read twice, while a loop fails.
        if (reading_[index]) fail("the binary property list refers to itself");
        budget_.value();
        size_t at = offsetOf(index);
        uint8_t marker = byte(at++);
        uint8_t info = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08) return false;
            if (marker == 0x09) return true;
            return nullptr;
        case 0x1: {
            if (info > 4) fail("a binary property list integer is damaged");
            size_t size = size_t(1) << info;
            need(at, size);
            if (size == 16) {
                // Values past 2^63 are written in 16 bytes; the upper half is zero then.
                uint64_t high = unsignedAt(at, 8), low = unsignedAt(at + 8, 8);
                // With an empty upper half the value stays unsigned, up to 2^64 - 1; otherwise the
                // lower half is taken as signed, so a sign-extended -1 comes out as -1.
                if (high == 0) return low;
                return int64_t(low);
            }
            uint64_t value = unsignedAt(at, size);
            // Eight-byte integers are signed and shorter ones unsigned: FF in one byte is 255.
            if (size == 8) return int64_t(value);
            return value;
        }
        case 0x2:
            if (info != 2 && info != 3) fail("a binary property list real is damaged");
            return real(at, size_t(1) << info);
        case 0x3:
            if (marker != 0x33) fail("a binary property list date is damaged");
            return real(at, 8);
        case 0x4: {
            uint64_t size = length(at, info);
            need(at, size);
            budget_.take(size_t(size));
            auto begin = reinterpret_cast<const uint8_t*>(bytes_.data()) + at;
            return json::binary(std::vector<uint8_t>(begin, begin + size));
        }
        case 0x5: return text(at, length(at, info), false);
        case 0x6: return text(at, length(at, info), true);
        case 0x8: need(at, info + 1); return nullptr;
        case 0xA:
        case 0xC: {
            uint64_t count = length(at, info);
            // Bounds `count` so that the product on the next line cannot wrap: a region end of 100
            // with 2-byte references allows at most 50 members.
            if (count > objectsEnd_ / refSize_) fail("a binary property list array is longer than the file");
            need(at, count * refSize_);
            Reading guard(*this, index);
            json array = json::array();
            for (size_t i = 0; i < count; ++i) array.push_back(object(reference(at + i * refSize_), depth + 1));
            return array;
        }
        case 0xD: {
            uint64_t count = length(at, info);
            if (count > objectsEnd_ / refSize_ / 2) fail("a binary property list dictionary is longer than the file");
            need(at, count * 2 * refSize_);
            Reading guard(*this, index);
            json dict = json::object();
            bool textKeys = true;
            // All key references come first, then all value references: with three pairs, pair 0
            // has its key at reference 0 and its value at reference 3. A repeated key keeps the
            // last value.
            for (size_t i = 0; i < count; ++i) {
                json key = object(reference(at + i * refSize_), depth + 1);
                json value = object(reference(at + (count + i) * refSize_), depth + 1);
                // Reading goes on after a key that is no string, so the remaining members are
                // still checked and charged, but the whole dictionary ends as null.
                if (!key.is_string()) {
                    textKeys = false;
                    continue;
                }
                dict[key.get<std::string>()] = std::move(value);
            }
            return textKeys ? dict : json();
        }
        default: fail("a binary property list object has an unknown type");
        }
    }

    // Marks an object as being read while its members are.
    struct Reading {
        // Tied to a scope so that the flag is also cleared when reading a member throws.
        Reading(BinaryReader& reader, size_t index) : reader(reader), index(index) { reader.reading_[index] = true; }
        ~Reading() { reader.reading_[index] = false; }
        BinaryReader& reader;
        size_t index;
    };

    std::string_view bytes_;
    size_t offsetSize_ = 0;
    size_t refSize_ = 0;
    size_t table_ = 0;
    size_t objectsEnd_ = 0;
    size_t count_ = 0;
    std::vector<bool> reading_;
    Budget budget_;
};

// ---- XML lists ---------------------------------------------------------------

// The deepest nesting of array and dict elements, comments, sections and
// declarations passed over; checked before the XML parser, which recurses, sees the text.
size_t xmlDepth(std::string_view text) {
    size_t depth = 0, deepest = 0;
    auto skipPast = [&](size_t& at, std::string_view end) {
        // A comment or section that is never closed runs to the end of the text and ends the scan.
        size_t found = text.find(end, at);
        at = found == std::string_view::npos ? text.size() : found + end.size();
    };
    for (size_t at = 0; at < text.size();) {
        size_t open = text.find('<', at);
        if (open == std::string_view::npos) break;
        std::string_view rest = text.substr(open);
        at = open + 1;
        if (rest.starts_with("<!--")) {
            skipPast(at, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast(at, "]]>");
        } else if (rest.starts_with("<?")) {
            skipPast(at, "?>");
        } else if (rest.starts_with("</")) {
            // A stray closing tag leaves the depth at zero instead of wrapping the unsigned
            // counter.
            if (rest.starts_with("</array") || rest.starts_with("</dict")) depth = depth > 0 ? depth - 1 : 0;
            skipPast(at, ">");
        } else {
            size_t close = rest.find('>');
            std::string_view tag = rest.substr(0, close == std::string_view::npos ? rest.size() : close + 1);
            bool container = tag.starts_with("<array") || tag.starts_with("<dict");
            // An element closed in its own tag holds nothing and is not counted:
            // `<dict><array><dict/></array></dict>` gives 2.
            if (container && !tag.ends_with("/>")) deepest = std::max(deepest, ++depth);
            at = open + tag.size();
        }
    }
    return deepest;
}

json fromNode(const PlistLibrary::Functions& lib, plist_t node, size_t depth, Budget& budget) {
    if (depth > maxDepth) fail("the property list is nested more than " + std::to_string(maxDepth) + " deep");
    budget.value();
    switch (lib.getNodeType(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        lib.getBoolVal(node, &value);
        return value != 0;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        lib.getUintVal(node, &value);
        // Negative integers are kept in two's complement.
        if (value > uint64_t(INT64_MAX)) return int64_t(value);
        return value;
    }
    case PLIST_REAL: {
        double value = 0;
        lib.getRealVal(node, &value);
        return value;
    }
    case PLIST_DATE: {
        int32_t seconds = 0, micros = 0;
        lib.getDateVal(node, &seconds, &micros);
        // 10 seconds and 500000 microseconds give 10.5, a real like the dates of the binary
        // reader.
        return double(seconds) + double(micros) / 1e6;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t size = 0;
        const char* text = lib.getStringPtr(node, &size);
        if (!text) return "";
        budget.take(size_t(size));
        return Unicode::sanitized(std::string_view(text, size_t(size)));
    }
    case PLIST_DATA: {
        uint64_t size = 0;
        auto data = reinterpret_cast<const uint8_t*>(lib.getDataPtr(node, &size));
        budget.take(size_t(size));
        return json::binary(data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>());
    }
    case PLIST_ARRAY: {
        json array = json::array();
        uint32_t size = lib.arrayGetSize(node);
        for (uint32_t i = 0; i < size; ++i)
            array.push_back(fromNode(lib, lib.arrayGetItem(node, i), depth + 1, budget));
        return array;
    }
    case PLIST_DICT: {
        json dict = json::object();
        plist_dict_iter iter = nullptr;
        lib.dictNewIter(node, &iter);
        // The iterator, and below it each key, is released by its owner even when the recursion
        // throws.
        std::unique_ptr<void, decltype(&std::free)> iterOwner(iter, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            lib.dictNextItem(node, iter, &key, &value);
            // A null key marks the end of the dictionary, whereas a key without a value is only
            // passed over.
            if (!key) break;
            std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
            if (!value) continue;
            budget.take(std::strlen(key));
            dict[Unicode::sanitized(key)] = fromNode(lib, value, depth + 1, budget);
        }
        return dict;
    }
    default: return nullptr;
    }
}

json decodeXML(std::string_view bytes) {
    if (xmlDepth(bytes) > maxDepth) fail("the property list is nested more than " + std::to_string(maxDepth) + " deep");
    std::string missing;
    const auto* library = PlistLibrary::library().tryGet(missing);
    if (!library) fail(missing);
    plist_t root = nullptr;
    // The size fits into 32 bits because `decode` has already refused anything above
    // `maxInputBytes`.
    library->fromXML(bytes.data(), uint32_t(bytes.size()), &root);
    if (!root) fail("not a property list");
    // Frees the tree also when `fromNode` throws.
    std::unique_ptr<void, decltype(library->free)> owner(root, library->free);
    Budget budget;
    return fromNode(*library, root, 0, budget);
}

}  // namespace

json decode(std::string_view bytes) {
    if (bytes.size() > maxInputBytes) fail("larger than " + std::to_string(maxInputBytes) + " bytes");
    if (bytes.starts_with("bplist00")) return BinaryReader(bytes).read();
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    size_t first = text.find_first_not_of(" \t\r\n");
    // Only the byte order mark is cut off for the XML reader; leading white space is skipped just
    // for this test.
    if (first != std::string_view::npos && text.substr(first).starts_with("<")) return decodeXML(text);
    fail("not a property list");
}

json decodeJSON(std::string_view text) {
    if (text.size() > maxInputBytes) fail("larger than " + std::to_string(maxInputBytes) + " bytes");
    size_t values = 0;
    // An `Error` thrown in the callback stops the parse at once and passes the handler below,
    // which catches only the JSON library's own exceptions.
    json::parser_callback_t limit = [&](int depth, json::parse_event_t event, json&) {
        if (size_t(depth) > maxDepth) fail("the JSON text is nested more than " + std::to_string(maxDepth) + " deep");
        // This event comes for scalars, so [1,[2,3]] counts three.
        if (event == json::parse_event_t::value && ++values > maxValues)
            fail("more than " + std::to_string(maxValues) + " values");
        return true;
    };
    try {
        return json::parse(text.begin(), text.end(), limit);
    } catch (const json::exception& error) {
        fail(error.what());
    }
}

}  // namespace qg::PropertyList
