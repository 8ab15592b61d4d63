#include "app/HtmlText.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// A tag's name in ASCII lower case; longer names than any of those below are
// kept as "" and mean nothing here.
using TagName = std::array<char, 12>;

bool named(const TagName& name, const char* what)
{
    return std::strcmp(name.data(), what) == 0;
}

bool isOneOf(const TagName& name, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&name](const char* what) { return named(name, what); });
}

// Elements whose content is never shown.
bool isHidden(const TagName& name)
{
    return isOneOf(name, {"script", "style", "title", "template"});
}

// Elements that stand on lines of their own.
bool isBlock(const TagName& name)
{
    return isOneOf(name,
        {"address", "article", "aside", "blockquote", "caption", "center", "dd", "details", "dir", "div", "dl", "dt",
            "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr",
            "legend", "li", "main", "menu", "nav", "ol", "p", "pre", "section", "summary", "table", "tr", "ul"});
}

// The character that a named reference stands for, of those that text copied
// from web pages and mail holds; 0 for any other name. (A no-break space
// becomes a blank, as in the plain text that browsers copy.)
char32_t namedCharacter(QStringView name)
{
    struct Entry
    {
        const char* name;
        char32_t character;
    };
    static constexpr Entry kEntries[] = {{"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''},
        {"nbsp", U' '}, {"ensp", U' '}, {"emsp", U' '}, {"thinsp", U' '}, {"copy", U'\u00A9'}, {"reg", U'\u00AE'},
        {"trade", U'\u2122'}, {"hellip", U'\u2026'}, {"mdash", U'\u2014'}, {"ndash", U'\u2013'}, {"lsquo", U'\u2018'},
        {"rsquo", U'\u2019'}, {"sbquo", U'\u201A'}, {"ldquo", U'\u201C'}, {"rdquo", U'\u201D'}, {"bdquo", U'\u201E'},
        {"laquo", U'\u00AB'}, {"raquo", U'\u00BB'}, {"euro", U'\u20AC'}, {"pound", U'\u00A3'}, {"yen", U'\u00A5'},
        {"cent", U'\u00A2'}, {"deg", U'\u00B0'}, {"middot", U'\u00B7'}, {"bull", U'\u2022'}, {"times", U'\u00D7'},
        {"divide", U'\u00F7'}, {"sect", U'\u00A7'}, {"para", U'\u00B6'}, {"iexcl", U'\u00A1'}, {"iquest", U'\u00BF'}};
    for (const Entry& entry : kEntries) {
        if (name == QLatin1String(entry.name)) {
            return entry.character;
        }
    }
    return 0;
}

class Scanner
{
public:
    Scanner(QStringView html, int maximumLength)
        : m_html(html)
        , m_maximumLength(maximumLength)
    {
        m_text.reserve(int(std::min<qsizetype>(html.size(), qsizetype(maximumLength) + 1)));
    }

    std::optional<QString> run()
    {
        while (m_at < m_html.size() && !m_tooLong) {
            const char16_t c = m_html[m_at].unicode();
            if (c == u'<') {
                markup();
            } else if (c == u'&') {
                reference();
            } else if (isBlank(c) && m_preDepth == 0 && m_keptBlanksDepth == 0) {
                m_blank = true;
                ++m_at;
            } else if (c == u'\r') {
                // Only where blanks are kept: CR LF and a lone CR are one line break.
                character(u'\n');
                m_at += m_html.mid(m_at).startsWith(QLatin1String("\r\n")) ? 2 : 1;
            } else {
                character(c);
                ++m_at;
            }
        }
        // Line breaks after the last character are part of the text (as in a
        // text that ends with an empty line); the ends of blocks are not.
        if (!m_text.isEmpty() && m_trailingBreaks > 0) {
            m_text.append(QString(m_trailingBreaks, QLatin1Char('\n')));
            m_tooLong = m_text.size() > m_maximumLength;
        }
        if (m_tooLong) {
            return std::nullopt;
        }
        return std::move(m_text);
    }

private:
    // Whatever begins with "<": a comment, a declaration, a tag, or else the
    // character itself.
    void markup()
    {
        const QStringView rest = m_html.mid(m_at);
        if (rest.startsWith(QLatin1String("<!--"))) {
            skipPast(QLatin1String("-->"), m_at + 4);
            return;
        }
        if (rest.size() >= 2 && (rest[1] == u'!' || rest[1] == u'?')) {
            skipPast(QLatin1String(">"), m_at + 2);
            return;
        }
        const bool closing = rest.size() >= 2 && rest[1] == u'/';
        const qsizetype nameAt = m_at + (closing ? 2 : 1);
        if (nameAt >= m_html.size() || !isAsciiLetter(m_html[nameAt].unicode())) {
            character(u'<');
            ++m_at;
            return;
        }
        TagName name {};
        qsizetype at = nameAt;
        std::size_t length = 0;
        for (; at < m_html.size() && (isAsciiLetter(m_html[at].unicode()) || isAsciiDigit(m_html[at].unicode()));
             ++at) {
            if (length + 1 < name.size()) {
                name[length] = char(asciiLower(m_html[at].unicode()));
            }
            ++length;
        }
        if (length + 1 >= name.size()) {
            name.fill(0);
        }
        // To the tag's end, past any ">" inside a quoted attribute value.
        char16_t quote = 0;
        for (; at < m_html.size(); ++at) {
            const char16_t c = m_html[at].unicode();
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                ++at;
                break;
            }
        }
        m_at = at;
        tag(name, closing);
    }

    void tag(const TagName& name, bool closing)
    {
        if (isHidden(name)) {
            if (!closing) {
                const qsizetype contentAt = m_at;
                skipToClosingTag(name);
                if (named(name, "style")) {
                    noteStyleSheet(m_html.mid(contentAt, m_at - contentAt));
                }
            }
            return;
        }
        if (named(name, "br")) {
            ++m_lineBreaks;
            ++m_trailingBreaks;
            return;
        }
        if (m_paragraphsKeepBlanks && (named(name, "p") || named(name, "li"))) {
            m_keptBlanksDepth = closing ? std::max(0, m_keptBlanksDepth - 1) : m_keptBlanksDepth + 1;
        }
        if (named(name, "td") || named(name, "th")) {
            m_cell = !closing || m_cell;
            return;
        }
        if (named(name, "pre")) {
            m_preDepth = closing ? std::max(0, m_preDepth - 1) : m_preDepth + 1;
            if (!closing) {
                // A line break right after the start tag is not part of the text.
                if (m_html.mid(m_at).startsWith(QLatin1String("\r\n"))) {
                    m_at += 2;
                } else if (m_at < m_html.size() && (m_html[m_at] == u'\n' || m_html[m_at] == u'\r')) {
                    ++m_at;
                }
            }
        }
        if (isBlock(name)) {
            m_lineBreaks = std::max(m_lineBreaks, 1);
        }
    }

    // "&name;", "&#digits;" or "&#xhex;"; anything else is the "&" itself.
    void reference()
    {
        constexpr qsizetype kLongestReference = 32;
        const QStringView rest = m_html.mid(m_at + 1, kLongestReference);
        const qsizetype end = rest.indexOf(u';');
        char32_t decoded = 0;
        if (end > 0) {
            const QStringView body = rest.left(end);
            if (body[0] == u'#') {
                const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
                bool ok = false;
                const uint value = body.mid(hex ? 2 : 1).toString().toUInt(&ok, hex ? 16 : 10);
                if (ok && body.size() > (hex ? 2 : 1)) {
                    // What a browser makes of a number that is no character.
                    const bool character = value != 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
                    decoded = character ? char32_t(value) : U'\uFFFD';
                }
            } else {
                decoded = namedCharacter(body);
            }
        }
        if (decoded == 0) {
            character(u'&');
            ++m_at;
            return;
        }
        m_at += end + 2;
        if (decoded > 0xFFFF) {
            const char32_t both[] = {decoded};
            const QString pair = QString::fromUcs4(both, 1);
            character(pair[0].unicode());
            character(pair[1].unicode());
        } else {
            character(char16_t(decoded));
        }
    }

    // Qt writes its own HTML with "p, li { white-space: pre-wrap; }", and so
    // keeps the blanks of the text it was made of; some mail programs do the
    // same.
    void noteStyleSheet(QStringView sheet)
    {
        for (const char* rule : {"pre-wrap", "white-space:pre", "white-space: pre"}) {
            if (sheet.contains(QLatin1String(rule))) {
                m_paragraphsKeepBlanks = true;
            }
        }
    }

    // A character that shows: the separators due before it go first.
    void character(char16_t c)
    {
        if (!m_text.isEmpty()) {
            if (m_lineBreaks > 0) {
                m_text.append(QString(m_lineBreaks, QLatin1Char('\n')));
            } else if (m_cell) {
                m_text.append(QLatin1Char('\t'));
            } else if (m_blank) {
                m_text.append(QLatin1Char(' '));
            }
        }
        m_lineBreaks = 0;
        m_trailingBreaks = 0;
        m_cell = false;
        m_blank = false;
        m_text.append(QChar(c));
        m_tooLong = m_text.size() > m_maximumLength;
    }

    void skipPast(QLatin1String end, qsizetype from)
    {
        const qsizetype found = m_html.indexOf(end, from);
        m_at = found < 0 ? m_html.size() : found + end.size();
    }

    // To the "</" of the element's end tag, or to the end.
    void skipToClosingTag(const TagName& name)
    {
        const qsizetype length = qsizetype(std::strlen(name.data()));
        for (qsizetype at = m_at; at + 1 < m_html.size(); ++at) {
            if (m_html[at] != u'<' || m_html[at + 1] != u'/') {
                continue;
            }
            qsizetype i = 0;
            while (i < length && at + 2 + i < m_html.size() && asciiLower(m_html[at + 2 + i].unicode()) == name[i]) {
                ++i;
            }
            if (i == length) {
                m_at = at;
                return;
            }
        }
        m_at = m_html.size();
    }

    const QStringView m_html;
    const int m_maximumLength;
    QString m_text;
    qsizetype m_at = 0;
    int m_preDepth = 0;
    bool m_paragraphsKeepBlanks = false; // as the style sheet says
    int m_keptBlanksDepth = 0; // paragraphs open that keep their blanks
    int m_lineBreaks = 0; // due before the next character
    int m_trailingBreaks = 0; // of those, the br elements
    bool m_cell = false; // a tab is due before it
    bool m_blank = false; // a blank is due before it
    bool m_tooLong = false;
};

} // namespace

std::optional<QString> textOfHtml(QStringView html, int maximumLength)
{
    return Scanner(html, maximumLength).run();
}
