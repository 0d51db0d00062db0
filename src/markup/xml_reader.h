#pragma once
// An XML document read with expat and nothing but that document: a document type
// declaration is refused, so no entity beyond XML's five is ever defined and nothing
// external is ever opened. The text is read as UTF-8 whatever its declaration says.
// Names come split into namespace and local name. A handler refuses what it cannot take
// by throwing std::invalid_argument from a callback (reading stops there, at that place)
// or XmlError (at the place it names); nothing else may leave a callback.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tts {

// An element or attribute name: its namespace (empty for none) and local name.
struct XmlName {
    std::string_view space;
    std::string_view local;
};

// The namespace expat gives the xml: prefix.
inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";

class XmlAttributes {
public:
    // expat's list: name, value, name, value, ..., then a null pointer.
    explicit XmlAttributes(const char** pairs) : pairs_(pairs) {}

    // The value of the attribute `local` in namespace `space` (none when empty).
    std::optional<std::string_view> find(std::string_view local, std::string_view space = {}) const;

private:
    const char** pairs_;
};

class XmlSession;

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void start_element(const XmlName& name, const XmlAttributes& attributes) = 0;
    virtual void end_element() = 0;
    // Character data, in as many pieces as expat gives it.
    virtual void text(std::string_view characters) = 0;

protected:
    // The line (from 1) of what the callback under way was called for.
    std::size_t current_line() const { return line_; }

private:
    friend class XmlSession;
    std::size_t line_ = 1;
};

// Why reading stopped, and where (line from 1, column from 1).
class XmlError : public std::runtime_error {
public:
    XmlError(const std::string& reason, std::size_t line, std::size_t column)
        : std::runtime_error(reason), line(line), column(column)
    {
    }

    std::size_t line;
    std::size_t column;
};

// Reads `document`, calling `handler` for what it holds. Throws XmlError when the
// document is not well-formed XML, declares a document type, or the handler refused it
// (the refusal's text is the reason).
void read_xml(std::string_view document, XmlHandler& handler);

} // namespace tts
