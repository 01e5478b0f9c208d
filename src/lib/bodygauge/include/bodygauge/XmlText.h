#pragma once
// Small text helpers of the model file's readers and writers.

#include <stdexcept>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}

namespace morva::anthropometricmodel::xml {

/// Text of the first child of that name; empty when there is no such child or it has no text.
std::string childText(const tinyxml2::XMLElement* element, const char* child);
/// Appends <child>text</child>.
tinyxml2::XMLElement* appendText(tinyxml2::XMLElement* element, const char* child, const std::string& text);
/// Words separated by white space.
std::vector<std::string> words(const std::string& text);
/// Each word followed by one blank, a line feed after every 500th.
std::string joinWords(const std::vector<std::string>& words);
/// Throws std::runtime_error naming `what` when the value is not finite: such a value must never
/// reach a file.
void requireFinite(double value, const std::string& what);
/// Fixed point with 3 decimals (0.5 -> "0.500"), as long as the value needs; a value that is not
/// finite throws std::runtime_error naming `what`: it must never reach a file.
std::string fixed3(double value, const std::string& what);

/// A number of the model file that cannot be read; the file's reader adds the file's name.
class NumberError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
/// A whole, finite decimal number, or NumberError naming the element's line, `what` and the text.
double parseNumber(const std::string& text, const std::string& what, const tinyxml2::XMLElement* element);
std::string lowerCase(std::string text);

} // namespace morva::anthropometricmodel::xml
