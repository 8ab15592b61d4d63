#include "crypto/Base64Stream.h"
#include "crypto/SimdLevel.h"
#include "crypto/Utf8Simd.h"
#include "crypto/Utf8Stream.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

// The vector loops (and the threads) against the scalar loops they stand in
// for: the same bytes and the same failures, on inputs of every size around
// the loops' block and buffer boundaries. The scalar loops are the reference;
// their own rules are pinned by tst_envelope_stream and the published vectors.

Q_DECLARE_METATYPE(envelope_internal::SimdLevel)

namespace {

using namespace envelope_internal;

// Every level this processor has, the scalar one first.
std::vector<SimdLevel> levels()
{
    std::vector<SimdLevel> all {SimdLevel::Scalar};
    for (SimdLevel level : {SimdLevel::Ssse3, SimdLevel::Avx2}) {
        if (static_cast<int>(level) <= static_cast<int>(supportedSimdLevel())) {
            all.push_back(level);
        }
    }
    return all;
}

// Runs the loops at one level while it lives.
class LevelScope
{
public:
    explicit LevelScope(SimdLevel level)
        : m_before(activeSimdLevel())
    {
        useSimdLevel(level);
    }
    ~LevelScope() { useSimdLevel(m_before); }
    LevelScope(const LevelScope&) = delete;
    LevelScope& operator=(const LevelScope&) = delete;

private:
    SimdLevel m_before;
};

// An output buffer of exactly the promised size, on the heap, so that
// AddressSanitizer reports any write past it.
class ExactBuffer
{
public:
    explicit ExactBuffer(qint64 size)
        : m_bytes(new unsigned char[static_cast<size_t>(std::max<qint64>(size, 1))])
    { }
    unsigned char* get() const { return m_bytes.get(); }
    char* chars() const { return reinterpret_cast<char*>(m_bytes.get()); }

private:
    std::unique_ptr<unsigned char[]> m_bytes;
};

QByteArray randomBytes(QRandomGenerator& random, int size)
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random.bounded(256));
    }
    return bytes;
}

// Piece sizes drawn at random, from single bytes to more than a vector loop takes at once.
std::vector<int> randomPieces(QRandomGenerator& random, int total)
{
    std::vector<int> pieces;
    for (int left = total; left > 0;) {
        const int size = std::min(left, random.bounded(2) ? 1 + random.bounded(40) : 1 + random.bounded(400));
        pieces.push_back(size);
        left -= size;
    }
    return pieces;
}

template<typename Char> QByteArray encodeInPieces(const QByteArray& bytes, const std::vector<int>& pieces)
{
    Base64Encoder encoder;
    QByteArray text;
    int at = 0;
    const auto append = [&text](const Char* chars, qint64 count) {
        for (qint64 i = 0; i < count; ++i) {
            QVERIFY(chars[i] < 0x80);
            text.append(static_cast<char>(chars[i]));
        }
    };
    for (const int piece : pieces) {
        std::vector<Char> out(static_cast<size_t>(Base64Encoder::maxOutput(piece)));
        append(out.data(),
            encoder.encode(reinterpret_cast<const unsigned char*>(bytes.constData()) + at, piece, out.data()));
        at += piece;
    }
    Char last[4];
    append(last, encoder.finish(last));
    return text;
}

struct Decoded
{
    QByteArray bytes;
    bool endsWhole = false;
    bool operator==(const Decoded& other) const { return bytes == other.bytes && endsWhole == other.endsWhole; }
};

Decoded decodeInPieces(const QByteArray& text, const std::vector<int>& pieces)
{
    LenientBase64Decoder decoder;
    Decoded decoded;
    int at = 0;
    for (const int piece : pieces) {
        const ExactBuffer out(LenientBase64Decoder::maxOutput(piece));
        const qint64 written = decoder.decode(text.constData() + at, piece, out.get());
        decoded.bytes.append(out.chars(), static_cast<int>(written));
        at += piece;
    }
    decoded.endsWhole = decoder.endsWhole();
    return decoded;
}

// Base64 text as envelopes come: whole, wrapped, quoted, cut, padded out with
// what a channel adds, or damaged; each text different.
QByteArray lenientText(QRandomGenerator& random, int size)
{
    QByteArray text = randomBytes(random, size).toBase64();
    const int kind = random.bounded(8);
    if (kind == 0) {
        return text; // as sealed
    }
    if (kind == 1) {
        const int width = 1 + random.bounded(80); // wrapped in lines
        QByteArray wrapped;
        for (int at = 0; at < text.size(); at += width) {
            wrapped += text.mid(at, width) + (random.bounded(2) ? "\r\n" : "\n");
        }
        return wrapped;
    }
    if (kind == 2) {
        text.chop(random.bounded(std::min(text.size(), 4) + 1)); // cut short
        return text;
    }
    if (kind == 3) {
        return text + randomBytes(random, random.bounded(40)); // anything after the end
    }
    // Bytes put in at random places: those that are skipped, "=" that ends or
    // is skipped, and bytes of every value.
    static const QByteArray kInserted = QByteArrayLiteral(" \t\r\n=.-:>\x80\xA0\xC3\xFF\x00");
    const int insertions = 1 + random.bounded(kind == 4 ? 3 : 40);
    for (int i = 0; i < insertions; ++i) {
        const char byte = random.bounded(3) ? kInserted.at(random.bounded(kInserted.size()))
                                            : static_cast<char>(random.bounded(256));
        text.insert(random.bounded(text.size() + 1), byte);
    }
    return text;
}

// Valid UTF-8 of one to four bytes a character, with ASCII runs between.
QByteArray mixedUtf8(QRandomGenerator& random, int characters)
{
    static const QStringList kPieces {QStringLiteral("a"), QStringLiteral("plain ascii text "),
        QStringLiteral("\u00e9"), QStringLiteral("\u00ff"), QStringLiteral("\u0800"), QStringLiteral("\u6771"),
        QStringLiteral("\ud7ff"), QStringLiteral("\ue000"), QStringLiteral("\uffff"), QStringLiteral("\U00010000"),
        QStringLiteral("\U0001F600"), QStringLiteral("\U0010FFFF")};
    QString text;
    for (int i = 0; i < characters; ++i) {
        text += kPieces.at(random.bounded(kPieces.size()));
    }
    return text.toUtf8();
}

// Mostly valid UTF-8 with, now and then, a fault: a byte changed, dropped or
// put in, or the text cut inside a character.
QByteArray damagedUtf8(QRandomGenerator& random, int characters)
{
    QByteArray text = mixedUtf8(random, characters);
    if (text.isEmpty() || random.bounded(3) == 0) {
        return text;
    }
    const int at = random.bounded(text.size());
    switch (random.bounded(4)) {
    case 0:
        text[at] = static_cast<char>(random.bounded(256));
        break;
    case 1:
        text.remove(at, 1);
        break;
    case 2:
        text.insert(at, static_cast<char>(0x80 + random.bounded(128)));
        break;
    default:
        text.chop(1 + random.bounded(std::min(3, text.size())));
        break;
    }
    return text;
}

// The reference: the scalar automaton over the whole text.
bool isUtf8ByAutomaton(const QByteArray& text)
{
    const LevelScope scope(SimdLevel::Scalar);
    Utf8StreamChecker checker;
    return checker.feed(reinterpret_cast<const unsigned char*>(text.constData()), text.size()) && checker.finish();
}

bool isUtf8ByVectors(SimdLevel level, const QByteArray& text)
{
    // On the heap, exactly as long as the text: a read past it is reported.
    const ExactBuffer copy(text.size());
    std::memcpy(copy.get(), text.constData(), static_cast<size_t>(text.size()));
    return utf8_simd::isWholeUtf8(level, copy.get(), text.size());
}

struct Checked
{
    std::vector<bool> fed; // each piece's answer
    bool finished = false;
    qint64 errorOffset = -1;
    bool operator==(const Checked& other) const
    {
        return fed == other.fed && finished == other.finished && errorOffset == other.errorOffset;
    }
};

Checked checkInPieces(const QByteArray& text, const std::vector<int>& pieces)
{
    Utf8StreamChecker checker;
    Checked checked;
    int at = 0;
    for (const int piece : pieces) {
        checked.fed.push_back(checker.feed(reinterpret_cast<const unsigned char*>(text.constData()) + at, piece));
        at += piece;
    }
    checked.finished = checker.finish();
    checked.errorOffset = checker.errorOffset();
    return checked;
}

} // namespace

class TestEnvelopePaths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void levels_data();
    void base64EncodingMatchesScalar_data() { levels_data(); }
    void base64EncodingMatchesScalar();
    void base64DecodingMatchesScalar_data() { levels_data(); }
    void base64DecodingMatchesScalar();
    void utf8VectorCheckMatchesAutomaton_data() { levels_data(); }
    void utf8VectorCheckMatchesAutomaton();
    void utf8CheckerMatchesScalar_data() { levels_data(); }
    void utf8CheckerMatchesScalar();
};

void TestEnvelopePaths::initTestCase()
{
    qInfo("vector level of this processor: %s", simdLevelName(supportedSimdLevel()));
}

void TestEnvelopePaths::levels_data()
{
    QTest::addColumn<SimdLevel>("level");
    for (SimdLevel level : levels()) {
        if (level != SimdLevel::Scalar) {
            QTest::newRow(simdLevelName(level)) << level;
        }
    }
    if (levels().size() == 1) {
        QSKIP("this processor has no vector level to compare");
    }
}

void TestEnvelopePaths::base64EncodingMatchesScalar()
{
    QFETCH(SimdLevel, level);
    QRandomGenerator random(20260101);
    // Every size up to a few vector steps, then sizes around larger steps.
    std::vector<int> sizes;
    for (int size = 0; size <= 200; ++size) {
        sizes.push_back(size);
    }
    for (int size : {1023, 1024, 1025, 4095, 4096, 4097, 65535, 65536, 65537}) {
        sizes.push_back(size);
    }
    for (const int size : sizes) {
        const QByteArray bytes = randomBytes(random, size);
        // Whole, and in pieces that leave one or two bytes over between calls.
        for (const std::vector<int>& pieces : {std::vector<int> {size}, randomPieces(random, size)}) {
            QByteArray scalar;
            QByteArray scalarWide;
            {
                const LevelScope scope(SimdLevel::Scalar);
                scalar = encodeInPieces<char>(bytes, pieces);
                scalarWide = encodeInPieces<char16_t>(bytes, pieces);
            }
            const LevelScope scope(level);
            QCOMPARE(scalar, bytes.toBase64()); // the reference agrees with Qt's encoder
            QCOMPARE(encodeInPieces<char>(bytes, pieces), scalar);
            QCOMPARE(encodeInPieces<char16_t>(bytes, pieces), scalarWide);
        }
    }
}

void TestEnvelopePaths::base64DecodingMatchesScalar()
{
    QFETCH(SimdLevel, level);
    QRandomGenerator random(20260102);
    for (int round = 0; round < 3000; ++round) {
        const int size = round < 400 ? round : random.bounded(round % 10 == 0 ? 20000 : 600);
        const QByteArray text = lenientText(random, size);
        for (const std::vector<int>& pieces : {std::vector<int> {text.size()}, randomPieces(random, text.size())}) {
            Decoded scalar;
            {
                const LevelScope scope(SimdLevel::Scalar);
                scalar = decodeInPieces(text, pieces);
            }
            const LevelScope scope(level);
            const Decoded vector = decodeInPieces(text, pieces);
            if (!(vector == scalar)) {
                qWarning() << "text" << text.toPercentEncoding() << "pieces" << pieces.size();
            }
            QCOMPARE(vector.bytes.toHex(), scalar.bytes.toHex());
            QCOMPARE(vector.endsWhole, scalar.endsWhole);
        }
    }
    // Whatever a text holds, the bytes come out the same: every byte value in
    // every place of a vector block.
    for (int value = 0; value < 256; ++value) {
        for (int place = 0; place < 70; ++place) {
            QByteArray text = QByteArray(96, 'A') + "QUJD";
            text[place] = static_cast<char>(value);
            Decoded scalar;
            {
                const LevelScope scope(SimdLevel::Scalar);
                scalar = decodeInPieces(text, {text.size()});
            }
            const LevelScope scope(level);
            QVERIFY2(decodeInPieces(text, {text.size()}) == scalar, qPrintable(QString::number(value)));
        }
    }
}

void TestEnvelopePaths::utf8VectorCheckMatchesAutomaton()
{
    QFETCH(SimdLevel, level);
    // Every pair of bytes, and every sequence of three and four bytes from a
    // lead byte on over the bytes that decide (every second byte; then a
    // continuation byte or not), where a vector block or half of one ends, and
    // at the end of the text (cut short there).
    QByteArray interesting;
    for (int byte = 0x80; byte <= 0xBF; ++byte) {
        interesting.append(static_cast<char>(byte));
    }
    interesting += QByteArrayLiteral("\x00\x7F\xC2\xE1\xF1\xFF");
    // After the second byte, only whether a byte continues the sequence counts.
    const QByteArray later = QByteArrayLiteral("\x00\x7F\x80\xBF\xC0\xFF");
    constexpr int kSize = 48;
    const auto place = [](const QByteArray& sequence, int at) {
        QByteArray text(kSize, 'a');
        text.replace(at, sequence.size(), sequence);
        return text;
    };
    const auto same = [&](const QByteArray& sequence) {
        for (const int at : {0, 13, 14, 15, 29, 30, 31, kSize - sequence.size()}) {
            const QByteArray text = place(sequence, at);
            if (isUtf8ByVectors(level, text) != isUtf8ByAutomaton(text)) {
                return false;
            }
        }
        return true;
    };
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const char pair[] = {static_cast<char>(first), static_cast<char>(second)};
            QVERIFY2(same(QByteArray(pair, 2)), qPrintable(QByteArray(pair, 2).toHex()));
        }
    }
    for (int lead = 0xE0; lead <= 0xFF; ++lead) {
        for (const char second : interesting) {
            for (const char third : later) {
                const char triple[] = {static_cast<char>(lead), second, third};
                QVERIFY2(same(QByteArray(triple, 3)), qPrintable(QByteArray(triple, 3).toHex()));
                if (lead < 0xF0 || lead > 0xF5) {
                    continue;
                }
                for (const char fourth : later) {
                    const char quad[] = {static_cast<char>(lead), second, third, fourth};
                    const QByteArray sequence(quad, 4);
                    for (const int at : {14, 30}) {
                        QVERIFY2(isUtf8ByVectors(level, place(sequence, at)) == isUtf8ByAutomaton(place(sequence, at)),
                            qPrintable(sequence.toHex()));
                    }
                }
            }
        }
    }
    // Longer texts of every length around the blocks, valid and damaged.
    QRandomGenerator random(20260103);
    for (int round = 0; round < 20000; ++round) {
        const QByteArray text = damagedUtf8(random, round < 2000 ? round % 200 : random.bounded(3000));
        QVERIFY2(isUtf8ByVectors(level, text) == isUtf8ByAutomaton(text), qPrintable(text.toHex()));
    }
}

void TestEnvelopePaths::utf8CheckerMatchesScalar()
{
    QFETCH(SimdLevel, level);
    QRandomGenerator random(20260104);
    for (int round = 0; round < 5000; ++round) {
        const QByteArray text = damagedUtf8(random, random.bounded(round % 20 == 0 ? 20000 : 500));
        for (const std::vector<int>& pieces : {std::vector<int> {text.size()}, randomPieces(random, text.size())}) {
            Checked scalar;
            {
                const LevelScope scope(SimdLevel::Scalar);
                scalar = checkInPieces(text, pieces);
            }
            const LevelScope scope(level);
            const Checked vector = checkInPieces(text, pieces);
            QCOMPARE(vector.errorOffset, scalar.errorOffset);
            QVERIFY2(vector == scalar, qPrintable(text.toHex()));
        }
    }
}

QTEST_GUILESS_MAIN(TestEnvelopePaths)
#include "tst_envelope_paths.moc"
