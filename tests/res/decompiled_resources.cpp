// Reads the resource script windres prints for a compiled program. The reader
// knows the forms windres writes: LANGUAGE lines, DIALOGEX templates with
// CONTROL lines, STRINGTABLE blocks, VERSIONINFO, icon groups, and every other
// resource as a data block of strings and 16- or 32-bit numbers.
#include "decompiled_resources.h"

#include <QProcess>
#include <QStringList>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace res_test {
namespace {

struct Token {
    enum class Kind { kNumber, kString, kWord, kComma, kNewline } kind;
    std::int64_t number = 0;
    bool isLong = false;  // a number written with L: 32 bits in a data block
    bool wide = false;    // a string written L"..."
    std::u16string text;  // a string's units or a word
    // The line the token starts on; Parser::Fail reports it.
    int line = 0;
};

// The windres names of the predefined control classes given by number.
std::u16string PredefinedClass(std::int64_t number) {
    switch (number) {
        case 0x80:
            return u"Button";
        case 0x81:
            return u"Edit";
        case 0x82:
            return u"Static";
        case 0x83:
            return u"ListBox";
        case 0x84:
            return u"ScrollBar";
        case 0x85:
            return u"ComboBox";
    }
    // A number outside the table becomes "#" and its decimal digits, so 0x86 gives "#134": the
    // control is still read, and the unusual class shows up as text.
    std::u16string unknown = u"#";
    for (const char c : std::to_string(number)) {
        unknown += static_cast<char16_t>(c);
    }
    return unknown;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // Number and EscapeValue both take -1 as the end of the digits.
    return -1;
}

class Tokenizer {
  public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    // On failure the message quotes up to 20 characters from where reading stopped, which can lie
    // past the start of the bad token.
    bool Run(std::vector<Token>& tokens, std::string& error) {
        while (at_ < text_.size()) {
            if (!Step(tokens)) {
                error = "line " + std::to_string(line_) + ": cannot read '" +
                        std::string(text_.substr(at_, 20)) + "'";
                return false;
            }
        }
        return true;
    }

  private:
    // Consumes one token, blank or comment. The order of the tests matters: L" has to be tried
    // before the word branch, which would otherwise take the L as a word of its own and leave a
    // narrow string behind it.
    bool Step(std::vector<Token>& tokens) {
        const char c = text_[at_];
        if (c == '\n') {
            // The newline token carries the number of the line it ends; the counter moves on only
            // afterwards.
            tokens.push_back({Token::Kind::kNewline, 0, false, false, {}, line_++});
            ++at_;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++at_;
        } else if (text_.substr(at_, 2) == "/*") {
            SkipComment();
        } else if (text_.substr(at_, 2) == "//") {
            // Stops at the newline without consuming it, so the next step still emits the newline
            // token. On a last line without one, find gives npos and min turns that into the end
            // of the text.
            at_ = std::min(text_.find('\n', at_), text_.size());
        } else if (c == ',') {
            tokens.push_back({Token::Kind::kComma, 0, false, false, {}, line_});
            ++at_;
        } else if (c == '"' || text_.substr(at_, 2) == "L\"") {
            return String(tokens);
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
            return Number(tokens);
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            Word(tokens);
        } else {
            return false;
        }
        return true;
    }

    // Newlines inside the comment advance the line count but give no tokens, so a comment spanning
    // lines joins what stands before and after it into one line for the parser. An unclosed
    // comment runs to the end of the text.
    void SkipComment() {
        const size_t end = text_.find("*/", at_ + 2);
        const size_t stop = end == std::string_view::npos ? text_.size() : end + 2;
        for (size_t i = at_; i < stop; ++i) {
            line_ += text_[i] == '\n' ? 1 : 0;
        }
        at_ = stop;
    }

    void Word(std::vector<Token>& tokens) {
        Token token{Token::Kind::kWord, 0, false, false, {}, line_};
        while (at_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) {
            token.text += static_cast<char16_t>(text_[at_++]);
        }
        tokens.push_back(token);
    }

    // Reads an optional minus, an optional 0x, the digits and an optional L. For example, -0x10L
    // gives number -16 with isLong set. A sign or prefix without digits behind it fails.
    bool Number(std::vector<Token>& tokens) {
        Token token{Token::Kind::kNumber, 0, false, false, {}, line_};
        const bool negative = text_[at_] == '-';
        at_ += negative ? 1 : 0;
        const bool hex = text_.substr(at_, 2) == "0x" || text_.substr(at_, 2) == "0X";
        at_ += hex ? 2 : 0;
        const int base = hex ? 16 : 10;
        const size_t start = at_;
        // HexDigit also accepts a to f, so the check against base is what ends a decimal number at
        // such a letter.
        for (int digit = 0;
             at_ < text_.size() && (digit = HexDigit(text_[at_])) >= 0 && digit < base; ++at_) {
            token.number = token.number * base + digit;
        }
        if (at_ == start) {
            return false;
        }
        if (at_ < text_.size() && (text_[at_] == 'L' || text_[at_] == 'l')) {
            token.isLong = true;
            ++at_;
        }
        token.number = negative ? -token.number : token.number;
        tokens.push_back(token);
        return true;
    }

    // Digits of an escape: at most limit of them in base.
    unsigned EscapeValue(int base, size_t limit) {
        unsigned value = 0;
        // The limit keeps an escape from swallowing digits that are ordinary text: in a narrow
        // string \x414 is 0x41 followed by the character 4.
        for (size_t n = 0; n < limit && at_ < text_.size(); ++n) {
            const int digit = HexDigit(text_[at_]);
            if (digit < 0 || digit >= base) {
                break;
            }
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
            ++at_;
        }
        return value;
    }

    // Starts behind the backslash; String has already checked that a character follows, so the
    // first read stays in range.
    char16_t Escape(bool wide) {
        const char c = text_[at_++];
        switch (c) {
            case 'x':
            case 'X':
                // A wide string's unit has 16 bits and takes up to four hex digits, a narrow one's
                // byte takes two.
                return static_cast<char16_t>(EscapeValue(16, wide ? 4 : 2));
            case 'n':
                return u'\n';
            case 'r':
                return u'\r';
            case 't':
                return u'\t';
            case 'a':
                return u'\a';
            case 'b':
                return u'\b';
            case 'f':
                return u'\f';
            case 'v':
                return u'\v';
        }
        if (c >= '0' && c <= '7') {
            // The first octal digit is already consumed; stepping back lets EscapeValue count it
            // among its three. So \101 gives 65, the letter A.
            --at_;
            return static_cast<char16_t>(EscapeValue(8, 3));
        }
        return static_cast<char16_t>(static_cast<unsigned char>(c));  // \\ \" \' and the rest
    }

    // Starts at the quote or at the L before it and pushes the token only once the closing quote
    // is found. A raw newline or the end of the text inside the string fails.
    bool String(std::vector<Token>& tokens) {
        Token token{Token::Kind::kString, 0, false, text_[at_] == 'L', {}, line_};
        at_ += token.wide ? 2 : 1;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            // A doubled quote stands for one quote character, so this test has to come before the
            // one for the closing quote.
            if (c == '"' && at_ < text_.size() && text_[at_] == '"') {
                token.text += u'"';
                ++at_;
            } else if (c == '"') {
                tokens.push_back(token);
                return true;
            } else if (c == '\\' && at_ < text_.size()) {
                token.text += Escape(token.wide);
            } else if (c == '\n') {
                return false;
            } else {
                // windres writes non-ASCII only as escapes; a raw byte stays a byte.
                token.text += static_cast<char16_t>(static_cast<unsigned char>(c));
            }
        }
        return false;
    }

    // A view, not a copy: the script text has to outlive the tokenizer. The tokens hold their own
    // copies of the text.
    std::string_view text_;
    size_t at_ = 0;
    int line_ = 1;
};

bool IsMemoryFlag(const std::u16string& word) {
    for (const char16_t* flag :
         {u"MOVEABLE", u"FIXED", u"PURE", u"IMPURE", u"PRELOAD", u"LOADONCALL", u"DISCARDABLE"}) {
        if (word == flag) {
            return true;
        }
    }
    return false;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        // Used for error messages only, where a question mark for a non-ASCII unit does no harm to
        // the data read.
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

class Parser {
  public:
    Parser(const std::vector<Token>& tokens, DecompiledResources& out)
        : tokens_(tokens), out_(out) {}

    // Each statement either consumes tokens or fails, so the loop ends. On success error is
    // overwritten with an empty string.
    bool Run(std::string& error) {
        while (ok_ && !AtEnd()) {
            Statement();
        }
        error = error_;
        return ok_;
    }

  private:
    bool AtEnd() const { return at_ >= tokens_.size(); }
    const Token& Peek() const { return tokens_[at_]; }
    // The end check comes first because Peek indexes without one. Past the end every PeekIs and
    // PeekWord is false, so loops waiting for BEGIN or END fall into an Expect that fails instead
    // of running on.
    bool PeekIs(Token::Kind kind) const { return !AtEnd() && Peek().kind == kind; }
    bool PeekWord(const char16_t* word) const {
        return PeekIs(Token::Kind::kWord) && Peek().text == word;
    }

    // Keeps only the first error, since later ones are mostly its consequences. It returns false
    // in every case, so callers can write return Fail(...) or chain it with ||. Past the last
    // token it names that token's line, or 0 when there are no tokens.
    bool Fail(const std::string& what) {
        if (ok_) {
            const int line = AtEnd() ? (tokens_.empty() ? 0 : tokens_.back().line) : Peek().line;
            error_ = "line " + std::to_string(line) + ": " + what;
            ok_ = false;
        }
        return false;
    }

    void SkipNewlines() {
        while (PeekIs(Token::Kind::kNewline)) {
            ++at_;
        }
    }
    void SkipMemoryFlags() {
        while (PeekIs(Token::Kind::kWord) && IsMemoryFlag(Peek().text)) {
            ++at_;
        }
    }
    bool SkipComma() {
        if (PeekIs(Token::Kind::kComma)) {
            ++at_;
            return true;
        }
        return false;
    }

    // Advances only on a match, so on a mismatch Fail still sees the offending token and reports
    // its line.
    bool Expect(Token::Kind kind, Token& token, const char* what) {
        if (!PeekIs(kind)) {
            return Fail(std::string("expected ") + what);
        }
        token = tokens_[at_++];
        return true;
    }
    template <typename T>
    bool ExpectNumber(T& value) {
        Token token;
        if (!Expect(Token::Kind::kNumber, token, "a number")) {
            return false;
        }
        // The token holds 64 bits with a sign and is narrowed to the field's type here: 0x80000000
        // fits a 32-bit style unchanged, and -1 stays negative in an int coordinate but becomes
        // 0xFFFFFFFF in an unsigned field.
        value = static_cast<T>(token.number);
        return true;
    }
    bool ExpectString(std::u16string& value) {
        Token token;
        if (!Expect(Token::Kind::kString, token, "a string")) {
            return false;
        }
        value = token.text;
        return true;
    }
    bool ExpectWord(const char16_t* word) {
        // BEGIN may stand on a line of its own, so newlines before the word are passed over.
        SkipNewlines();
        if (!PeekWord(word)) {
            return Fail("expected " + Narrow(word));
        }
        ++at_;
        return true;
    }
    // Numbers separated by commas: a, b, c, ...
    template <typename... T>
    bool ExpectNumbers(T&... values) {
        bool first = true;
        // Each value but the first needs a comma before it. Fail returns false, so a missing comma
        // ends the condition before a number is read.
        auto one = [&](auto& value) {
            const bool ok =
                (first || SkipComma() || Fail("expected a comma")) && ExpectNumber(value);
            first = false;
            return ok;
        };
        // The fold over && runs left to right and stops at the first failure; the values after it
        // keep what they held.
        return (one(values) && ...);
    }
    // Everything up to the line's end, as tokens.
    std::vector<Token> RestOfLine() {
        std::vector<Token> line;
        // The newline itself stays in the stream for the caller's SkipNewlines.
        while (!AtEnd() && !PeekIs(Token::Kind::kNewline)) {
            line.push_back(tokens_[at_++]);
        }
        return line;
    }

    void Statement() {
        SkipNewlines();
        if (AtEnd()) {
            return;
        }
        if (PeekWord(u"LANGUAGE")) {
            ++at_;
            unsigned primary = 0;
            unsigned sub = 0;
            if (ExpectNumbers(primary, sub)) {
                // Builds the Windows language id, with the sublanguage above the low ten bits:
                // LANGUAGE 9, 1 gives (1 << 10) | 9 = 1033. It applies to every later resource
                // until the next LANGUAGE line.
                language_ = static_cast<LanguageId>((sub << 10) | primary);
            }
        } else if (PeekWord(u"STRINGTABLE")) {
            ++at_;
            // The keyword or the number is consumed before the handler is called, so each handler
            // starts at the token behind it.
            StringTable();
        } else if (PeekIs(Token::Kind::kNumber)) {
            Named(static_cast<unsigned>(tokens_[at_++].number));
        } else {
            Fail("a statement the reader does not know");
        }
    }

    void StringTable() {
        SkipMemoryFlags();
        if (!ExpectWord(u"BEGIN")) {
            return;
        }
        // A missing END ends the loop too: at the end of the tokens ExpectNumber fails. The same
        // holds for the other loops that wait for BEGIN or END, through the Expect calls they
        // make.
        for (SkipNewlines(); ok_ && !PeekWord(u"END"); SkipNewlines()) {
            unsigned id = 0;
            std::u16string text;
            if (!ExpectNumber(id)) {
                return;
            }
            // The comma between identifier and text is optional here.
            SkipComma();
            if (ExpectString(text)) {
                // The key includes the language, so the same identifier can hold one text per
                // language. A repeated pair keeps the later text.
                out_.strings[{language_, id}] = text;
            }
        }
        ++at_;
    }

    void Named(unsigned id) {
        // The type is either a keyword or a plain number, so a resource like 1 24 reaches Data
        // with id 1 and type 24.
        if (PeekWord(u"DIALOGEX") || PeekWord(u"DIALOG")) {
            ++at_;
            Dialog(id);
        } else if (PeekWord(u"VERSIONINFO")) {
            ++at_;
            Version(id);
        } else if (PeekIs(Token::Kind::kNumber)) {
            Data(id, static_cast<unsigned>(tokens_[at_++].number));
        } else {
            Fail("a resource type the reader does not know");
        }
    }

    void Dialog(unsigned id) {
        DecompiledDialog dialog;
        dialog.id = id;
        dialog.language = language_;
        SkipMemoryFlags();
        // Position and size stand on the keyword's line, after any memory flags; they are
        // mandatory.
        if (!ExpectNumbers(dialog.x, dialog.y, dialog.cx, dialog.cy)) {
            return;
        }
        RestOfLine();  // a help identifier, when there is one
        for (SkipNewlines(); ok_ && !PeekWord(u"BEGIN"); SkipNewlines()) {
            DialogOption(dialog);
        }
        // Steps over BEGIN. After a failure the step lands anywhere, which is harmless because the
        // loop below and Run both check ok_ before reading on.
        ++at_;
        for (SkipNewlines(); ok_ && !PeekWord(u"END"); SkipNewlines()) {
            Control(dialog);
        }
        ++at_;
        out_.dialogs.push_back(dialog);
    }

    void DialogOption(DecompiledDialog& dialog) {
        Token word;
        if (!Expect(Token::Kind::kWord, word, "a dialog option")) {
            return;
        }
        if (word.text == u"STYLE") {
            ExpectNumber(dialog.style);
        } else if (word.text == u"EXSTYLE") {
            ExpectNumber(dialog.exStyle);
        } else if (word.text == u"CAPTION") {
            ExpectString(dialog.caption);
        } else if (word.text == u"FONT") {
            // The order is point size, face, weight, italic, charset, and hasFont turns true only
            // when all five were read. A missing comma sets no error itself; the next option then
            // fails because it does not start with a word.
            dialog.hasFont = ExpectNumber(dialog.pointSize) && SkipComma() &&
                             ExpectString(dialog.face) && SkipComma() &&
                             ExpectNumbers(dialog.weight, dialog.italic, dialog.charset);
        } else {
            Fail("a dialog option the reader does not know: " + Narrow(word.text));
        }
    }

    void Control(DecompiledDialog& dialog) {
        if (!PeekWord(u"CONTROL")) {
            Fail("a control form the reader does not know");
            return;
        }
        ++at_;
        DecompiledControl control;
        // A picture control names its resource by number where other controls have a text, and
        // isNumber records which of the two was read.
        if (PeekIs(Token::Kind::kNumber)) {
            control.text.isNumber = true;
            ExpectNumber(control.text.number);
        } else {
            ExpectString(control.text.text);
        }
        // SkipComma reports nothing itself, so this Fail covers a missing comma. When ExpectNumber
        // has already failed, its earlier message stays.
        if (!(SkipComma() && ExpectNumber(control.id) && SkipComma())) {
            Fail("expected a control's identifier");
            return;
        }
        // Both spellings end up as a name: for CONTROL "OK", 1, 0x80, ... the class becomes
        // "Button", just as if the script had written the string.
        if (PeekIs(Token::Kind::kNumber)) {
            control.className = PredefinedClass(tokens_[at_++].number);
        } else {
            ExpectString(control.className);
        }
        SkipComma();
        ExpectNumbers(control.style, control.x, control.y, control.cx, control.cy);
        // A further comma after the height means an extended style follows; without it exStyle
        // stays 0.
        if (SkipComma()) {
            ExpectNumber(control.exStyle);
        }
        RestOfLine();  // a help identifier
        dialog.controls.push_back(control);
    }

    void Version(unsigned id) {
        DecompiledVersion version;
        version.id = id;
        version.language = language_;
        SkipMemoryFlags();
        for (SkipNewlines(); ok_ && !PeekWord(u"BEGIN"); SkipNewlines()) {
            VersionField(version);
        }
        // Only with ok_ set is the current token known to be BEGIN; stepping over it puts
        // VersionBlock at the first entry. The empty list says that no BLOCK encloses the
        // outermost entries.
        if (ok_) {
            ++at_;
            VersionBlock({}, version);
        }
        out_.versions.push_back(version);
    }

    void VersionField(DecompiledVersion& version) {
        Token word;
        if (!Expect(Token::Kind::kWord, word, "a version field")) {
            return;
        }
        std::vector<std::uint32_t> numbers;
        // Commas and other tokens that are not numbers are dropped, so a version written 1,2,3,4
        // becomes four numbers.
        for (const Token& token : RestOfLine()) {
            if (token.kind == Token::Kind::kNumber) {
                numbers.push_back(static_cast<std::uint32_t>(token.number));
            }
        }
        // The single-value fields take the line's first number, or 0 when it has none.
        const std::uint32_t first = numbers.empty() ? 0 : numbers.front();
        // Pairs each keyword with the member it fills, so another single-value field needs only a
        // row here and a member to point to.
        const std::pair<const char16_t*, std::uint32_t*> fields[] = {
            {u"FILEFLAGSMASK", &version.flagsMask},
            {u"FILEFLAGS", &version.flags},
            {u"FILEOS", &version.os},
            {u"FILETYPE", &version.type},
            {u"FILESUBTYPE", &version.subtype},
        };
        if (word.text == u"FILEVERSION") {
            version.fileVersion = numbers;
            return;
        }
        if (word.text == u"PRODUCTVERSION") {
            version.productVersion = numbers;
            return;
        }
        for (const auto& [name, field] : fields) {
            if (word.text == name) {
                *field = first;
                return;
            }
        }
        Fail("a version field the reader does not know: " + Narrow(word.text));
    }

    // After BEGIN: BLOCK and VALUE lines up to the matching END.
    void VersionBlock(const std::vector<std::u16string>& blocks, DecompiledVersion& version) {
        for (SkipNewlines(); ok_ && !PeekWord(u"END"); SkipNewlines()) {
            Token word;
            if (!Expect(Token::Kind::kWord, word, "BLOCK or VALUE")) {
                return;
            }
            std::u16string name;
            if (!ExpectString(name)) {
                return;
            }
            if (word.text == u"BLOCK") {
                // Each level works on its own copy of the path, so a name added for one BLOCK does
                // not leak into its siblings. A VALUE two levels down carries both names,
                // outermost first.
                auto inner = blocks;
                inner.push_back(name);
                if (ExpectWord(u"BEGIN")) {
                    VersionBlock(inner, version);
                }
            } else if (word.text == u"VALUE") {
                version.values.push_back(Value(blocks, name));
            } else {
                Fail("BLOCK or VALUE expected");
            }
        }
        // Every level consumes its own END, which leaves the enclosing level at its next entry.
        ++at_;
    }

    // Key and enclosing names are already known; the rest of the line is sorted into texts and
    // numbers. VALUE "Translation", 0x409, 1200 gives no texts and the numbers 1033 and 1200. The
    // order between a text and a number is not kept.
    VersionValue Value(const std::vector<std::u16string>& blocks, const std::u16string& key) {
        VersionValue value{blocks, key, {}, {}};
        for (const Token& token : RestOfLine()) {
            if (token.kind == Token::Kind::kString) {
                value.texts.push_back(token.text);
            } else if (token.kind == Token::Kind::kNumber) {
                value.numbers.push_back(static_cast<std::uint32_t>(token.number));
            }
        }
        return value;
    }

    // BEGIN, then strings and numbers up to END.
    std::vector<Token> DataTokens() {
        std::vector<Token> data;
        SkipMemoryFlags();
        if (!ExpectWord(u"BEGIN")) {
            return data;
        }
        // Line breaks mean nothing inside a data block, and commas are dropped below, so only the
        // sequence of values counts.
        for (SkipNewlines(); !AtEnd() && !PeekWord(u"END"); SkipNewlines()) {
            const Token& token = tokens_[at_++];
            if (token.kind == Token::Kind::kNumber || token.kind == Token::Kind::kString) {
                data.push_back(token);
            } else if (token.kind != Token::Kind::kComma) {
                Fail("a data block holds only strings and numbers");
            }
        }
        // The loop ends either at END or at the end of the tokens; only the first may be stepped
        // over as a complete block.
        if (AtEnd()) {
            Fail("a data block without END");
        }
        ++at_;
        return data;
    }

    void Data(unsigned id, unsigned type) {
        constexpr unsigned kGroupIcon = 14;
        const std::vector<Token> data = DataTokens();
        // Nothing is stored from a block that could not be read completely.
        if (!ok_) {
            return;
        }
        // Icon groups are kept as tokens because their fields are read by position; other types
        // are flattened to bytes.
        if (type == kGroupIcon) {
            GroupIcon(id, data);
            return;
        }
        BinaryResource resource{type, id, language_, {}};
        for (const Token& token : data) {
            AppendBytes(token, resource.bytes);
        }
        out_.binaries.push_back(resource);
    }

    // Appends low byte first, as Windows stores numbers: 0x1234 gives 34 12, and 0x12345678L gives
    // 78 56 34 12. A wide string gives two bytes per unit, a narrow one a single byte, and no
    // terminator is added to either.
    void AppendBytes(const Token& token, std::vector<unsigned char>& bytes) {
        if (token.kind == Token::Kind::kNumber) {
            const int size = token.isLong ? 4 : 2;
            for (int i = 0; i < size; ++i) {
                bytes.push_back(static_cast<unsigned char>((token.number >> (8 * i)) & 0xFF));
            }
            return;
        }
        for (const char16_t unit : token.text) {
            bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
            if (token.wide) {
                // Without the L prefix a unit has to fit one byte. An octal escape can exceed
                // that: \400 is 256 and is refused rather than cut to 0.
                bytes.push_back(static_cast<unsigned char>(unit >> 8));
            } else if (unit > 0xFF) {
                Fail("a byte string holds a value above 255");
            }
        }
    }

    // reserved, type, count, then per image: "width height colours 0",
    // planes, bits, size, icon id.
    void GroupIcon(unsigned id, const std::vector<Token>& data) {
        constexpr size_t kHeader = 3;
        constexpr size_t kPerEntry = 5;
        // Three header tokens and five per image: a group of two images has 3 + 2 * 5 = 13. The
        // size is tested first because the unsigned subtraction would wrap for fewer than three.
        if (data.size() < kHeader || (data.size() - kHeader) % kPerEntry != 0) {
            Fail("an icon group of unexpected form");
            return;
        }
        auto& entries = out_.groupIcons[id];
        for (size_t at = kHeader; at < data.size(); at += kPerEntry) {
            // Width, height and colour count are single bytes that windres prints together as one
            // four-unit string, so each number is the value of a character: a width of 32 arrives
            // as a space.
            const std::u16string& sizes = data[at].text;
            if (data[at].kind != Token::Kind::kString || sizes.size() != 4) {
                Fail("an icon group entry without its sizes");
                return;
            }
            // The values are matched to GroupIconEntry by position, so reordering that struct's
            // members would mix them up without a compile error.
            entries.push_back({sizes[0], sizes[1], sizes[2],
                               static_cast<unsigned>(data[at + 1].number),
                               static_cast<unsigned>(data[at + 2].number),
                               static_cast<unsigned>(data[at + 3].number),
                               static_cast<unsigned>(data[at + 4].number)});
        }
    }

    // Both are references: the token list and the result have to outlive the parser.
    const std::vector<Token>& tokens_;
    DecompiledResources& out_;
    size_t at_ = 0;
    // Language 0, the neutral one, applies until the first LANGUAGE line.
    LanguageId language_ = 0;
    bool ok_ = true;
    std::string error_;
};

}  // namespace

std::string Windres() {
    const char* chosen = std::getenv("LUMIFORGE_WINDRES");
    // The environment wins over the path fixed at build time, even when it is set to an empty
    // string, which then means no compiler.
    const std::string windres = chosen ? chosen : LUMIFORGE_WINDRES_PATH;
    // CMake's searches leave a value ending in -NOTFOUND when they find nothing; it is turned into
    // the empty string callers test for.
    return windres.ends_with("-NOTFOUND") ? std::string() : windres;
}

const BinaryResource* DecompiledResources::Find(unsigned type, unsigned id) const {
    // Returns the first match in script order, whatever its language. The pointer leads into
    // binaries and is valid only until that vector changes.
    for (const BinaryResource& resource : binaries) {
        if (resource.type == type && resource.id == id) {
            return &resource;
        }
    }
    return nullptr;
}

bool ParseDecompiled(std::string_view script, DecompiledResources& resources, std::string& error) {
    std::vector<Token> tokens;
    // Old contents go first. If tokenizing fails the result stays empty; if parsing fails it can
    // hold the resources read before the error, so it is usable only when true is returned.
    resources = {};
    return Tokenizer(script).Run(tokens, error) && Parser(tokens, resources).Run(error);
}

bool Decompile(const std::string& windres, const std::string& file, DecompiledResources& resources,
               std::string& error) {
    constexpr int kDeadlineMs = 60000;
    QProcess process;
    // The arguments go to the program as a list without a shell, so a path with spaces needs no
    // quoting.
    process.start(QString::fromStdString(windres),
                  {QString::fromStdString(file), QStringLiteral("-O"), QStringLiteral("rc")});
    // waitForFinished is also false when the program could not be started or the deadline passed.
    // A crash and a nonzero exit code count as failures as well, so partial output is not parsed.
    if (!process.waitForFinished(kDeadlineMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = windres + " " + file + " failed: " + process.errorString().toStdString() + " " +
                process.readAllStandardError().toStdString();
        return false;
    }
    // Holds the bytes the string_view below points into, so it has to live until the parse
    // returns.
    const QByteArray printed = process.readAllStandardOutput();
    return ParseDecompiled(
        std::string_view(printed.constData(), static_cast<size_t>(printed.size())), resources,
        error);
}

}  // namespace res_test
