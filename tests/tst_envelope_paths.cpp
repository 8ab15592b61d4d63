#include "crypto/Base64Stream.h"
#include "crypto/Envelope.h"
#include "crypto/EnvelopeFormat.h"
#include "crypto/EnvelopeInternal.h"
#include "crypto/EnvelopePipeline.h"
#include "crypto/EnvelopeStream.h"
#include "crypto/NoteTextFilter.h"
#include "crypto/SimdLevel.h"
#include "crypto/Utf8.h"
#include "crypto/Utf8Simd.h"
#include "crypto/Utf8Stream.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

// The vector loops (and the threads) against the scalar loops they stand in
// for: the same bytes and the same failures, on inputs of every size around
// the loops' block and buffer boundaries. The scalar loops are the reference;
// their own rules are pinned by tst_envelope_stream and the published vectors.

Q_DECLARE_METATYPE(envelope_internal::SimdLevel)
Q_DECLARE_METATYPE(EnvelopeOpener::TextEncoding)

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

const QByteArray kPassword = QByteArrayLiteral("pipeline password");
const QByteArray kIv = QByteArray::fromHex("0f0e0d0c0b0a09080706050403020100");

// What a stream gave: the bytes written, how it ended, and for a failed one
// where (the offset that the UTF-8 check reports).
struct Streamed
{
    QByteArray written;
    PipelineOutcome::Kind kind = PipelineOutcome::Kind::Done;
    EnvelopeError error = EnvelopeError::CipherUnavailable;
    qint64 utf8ErrorOffset = -1;
    bool utf8CutShort = false;
    bool lastMarkedOnce = true; // only the last write is marked last, and it comes
};

bool operator==(const Streamed& a, const Streamed& b)
{
    return a.written == b.written && a.kind == b.kind
        && (a.kind != PipelineOutcome::Kind::EnvelopeFailed || a.error == b.error)
        && a.utf8ErrorOffset == b.utf8ErrorOffset && a.utf8CutShort == b.utf8CutShort;
}

char* describe(const Streamed& streamed)
{
    return qstrdup(qPrintable(QStringLiteral("kind %1 error %2 offset %3 cut %4, %5 bytes written")
                                  .arg(static_cast<int>(streamed.kind))
                                  .arg(static_cast<int>(streamed.error))
                                  .arg(streamed.utf8ErrorOffset)
                                  .arg(streamed.utf8CutShort)
                                  .arg(streamed.written.size())));
}

// An input read in chunks of the given sizes (the last read gives the rest,
// or fails where asked), and an output that fails at a given write.
struct Plumbing
{
    QByteArray input;
    std::vector<int> chunks;
    int failReadAt = -1; // the read that fails (by number), or none
    int failWriteAt = -1;
    std::vector<qint64> reads; // what each read gave, as the pipeline saw it
    Streamed result;
    int writes = 0;

    PipelineIo io()
    {
        return PipelineIo {[this](char* buffer, qint64 capacity) -> qint64 {
                               const int number = static_cast<int>(reads.size());
                               if (number == failReadAt) {
                                   reads.push_back(-1);
                                   return -1;
                               }
                               qint64 at = 0;
                               for (const qint64 read : reads) {
                                   at += read;
                               }
                               const qint64 chunk = number < static_cast<int>(chunks.size())
                                   ? chunks[static_cast<size_t>(number)]
                                   : capacity;
                               const qint64 size = std::min({capacity, chunk, input.size() - at});
                               std::memcpy(buffer, input.constData() + at, static_cast<size_t>(size));
                               reads.push_back(size);
                               return size;
                           },
            [this](char* data, qint64 size, bool last) {
                if (writes++ == failWriteAt) {
                    return false;
                }
                data[size] = '!'; // the byte the writer may use is there
                result.written.append(data, static_cast<int>(size));
                if (last) {
                    result.lastMarkedOnce = result.lastMarkedOnce && !sawLast;
                    sawLast = true;
                } else if (sawLast) {
                    result.lastMarkedOnce = false;
                }
                return true;
            }};
    }
    bool sawLast = false;

    void take(const PipelineOutcome& outcome)
    {
        result.kind = outcome.kind;
        result.error = outcome.error;
        result.utf8ErrorOffset = outcome.utf8ErrorOffset;
        result.utf8CutShort = outcome.utf8CutShort;
        if (outcome.ok() && !sawLast) {
            result.lastMarkedOnce = false;
        }
    }
};

// Sealing as one thread does it, fed the pieces that the pipeline read: the reference.
Streamed sealSerially(const QByteArray& input, const std::vector<qint64>& reads, int failWriteAt)
{
    Streamed result;
    EnvelopeSealer sealer(kPassword, kIv);
    Utf8StreamChecker utf8;
    int writes = 0;
    const auto write = [&](const char* data, qint64 size) {
        if (writes++ == failWriteAt) {
            result.kind = PipelineOutcome::Kind::WriteFailed;
            return false;
        }
        result.written.append(data, static_cast<int>(size));
        return true;
    };
    qint64 at = 0;
    for (const qint64 read : reads) {
        if (read < 0) {
            result.kind = PipelineOutcome::Kind::ReadFailed;
            return result;
        }
        std::vector<char> text(
            static_cast<size_t>(EnvelopeSealer::maxUpdateOutput(read) + EnvelopeSealer::kMaxFinishOutput));
        if (read == 0) {
            if (!utf8.finish()) {
                result.kind = PipelineOutcome::Kind::NotUtf8;
                result.utf8ErrorOffset = utf8.errorOffset();
                result.utf8CutShort = true;
                return result;
            }
            write(text.data(), sealer.sealFinal(text.data()).value());
            return result;
        }
        if (!utf8.feed(reinterpret_cast<const unsigned char*>(input.constData()) + at, read)) {
            result.kind = PipelineOutcome::Kind::NotUtf8;
            result.utf8ErrorOffset = utf8.errorOffset();
            return result;
        }
        if (!write(text.data(), sealer.seal(input.constData() + at, read, text.data()).value())) {
            return result;
        }
        at += read;
    }
    return result;
}

// Opening as one thread does it (with the UTF-8 check), fed the same pieces.
Streamed openSerially(const QByteArray& password, EnvelopeOpener::TextEncoding encoding, const QByteArray& input,
    const std::vector<qint64>& reads, int failWriteAt)
{
    Streamed result;
    EnvelopeOpener opener(password, encoding);
    int writes = 0;
    qint64 at = 0;
    for (const qint64 read : reads) {
        if (read < 0) {
            result.kind = PipelineOutcome::Kind::ReadFailed;
            return result;
        }
        std::vector<char> plain(
            static_cast<size_t>(EnvelopeOpener::maxUpdateOutput(read) + EnvelopeOpener::kMaxFinishOutput));
        const Result<qint64, EnvelopeError> opened
            = read == 0 ? opener.finish(plain.data()) : opener.update(input.constData() + at, read, plain.data());
        if (!opened) {
            result.kind = PipelineOutcome::Kind::EnvelopeFailed;
            result.error = opened.error();
            return result;
        }
        if (writes++ == failWriteAt) {
            result.kind = PipelineOutcome::Kind::WriteFailed;
            return result;
        }
        result.written.append(plain.data(), static_cast<int>(opened.value()));
        if (read == 0) {
            return result;
        }
        at += read;
    }
    return result;
}

// An envelope around chosen decrypted bytes (to give wrong padding or UTF-8).
QByteArray envelopeAround(const QByteArray& blocks)
{
    SecretBytes key(kKeySize);
    deriveKey(kPassword, key);
    const EvpCipherCtxPtr cipher = makeCipher(key, reinterpret_cast<const unsigned char*>(kIv.constData()), true);
    QByteArray out(blocks.size(), '\0');
    int written = 0;
    EVP_EncryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
        reinterpret_cast<const unsigned char*>(blocks.constData()), blocks.size());
    return (kIv + out).toBase64();
}

// Chunks a reader gives: short reads of every size, then whole pieces.
std::vector<int> randomChunks(QRandomGenerator& random, int total, int piece)
{
    std::vector<int> chunks;
    for (int left = total; left > 0;) {
        const int size = random.bounded(3) == 0 ? piece : 1 + random.bounded(std::min(piece, 3000));
        chunks.push_back(size);
        left -= size;
    }
    return chunks;
}

} // namespace

namespace QTest {
template<> char* toString(const Streamed& streamed)
{
    return describe(streamed);
}
} // namespace QTest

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
    void utf8DecoderMatchesScalar_data() { levels_data(); }
    void utf8DecoderMatchesScalar();
    void noteTextFilterMatchesScalar_data() { levels_data(); }
    void noteTextFilterMatchesScalar();
    void sealPipelineMatchesSealer();
    void openPipelineMatchesOpener_data();
    void openPipelineMatchesOpener();
    void pipelineSetUpFailures();
    void wholeTextsMatchTheStreams();
    void pipelinesAgreeWithOpenssl();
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

void TestEnvelopePaths::utf8DecoderMatchesScalar()
{
    QFETCH(SimdLevel, level);
    QRandomGenerator random(20260108);
    // Each piece's answer (units written, or -1) and the units, then whether it finished well.
    const auto decodeInPieces = [](const QByteArray& text, const std::vector<int>& pieces) {
        Utf8ToUtf16Decoder decoder;
        std::vector<qint64> answers;
        std::u16string units;
        int at = 0;
        for (const int piece : pieces) {
            std::vector<char16_t> out(static_cast<size_t>(Utf8ToUtf16Decoder::maxOutput(piece)));
            const qint64 written
                = decoder.decode(reinterpret_cast<const unsigned char*>(text.constData()) + at, piece, out.data());
            answers.push_back(written);
            if (written > 0) {
                units.append(out.data(), static_cast<size_t>(written));
            }
            at += piece;
        }
        answers.push_back(decoder.finish() ? 1 : 0);
        return std::make_pair(answers, units);
    };
    for (int round = 0; round < 5000; ++round) {
        const QByteArray text = damagedUtf8(random, random.bounded(round % 20 == 0 ? 20000 : 500));
        for (const std::vector<int>& pieces : {std::vector<int> {text.size()}, randomPieces(random, text.size())}) {
            std::pair<std::vector<qint64>, std::u16string> scalar;
            {
                const LevelScope scope(SimdLevel::Scalar);
                scalar = decodeInPieces(text, pieces);
            }
            const LevelScope scope(level);
            const auto vector = decodeInPieces(text, pieces);
            QVERIFY2(vector.first == scalar.first, qPrintable(text.toHex()));
            QVERIFY2(vector.second == scalar.second, qPrintable(text.toHex()));
            if (scalar.first.back() == 1) {
                // Qt agrees (given the length: its QByteArray overload stops at a NUL).
                QCOMPARE(QString::fromStdU16String(vector.second), QString::fromUtf8(text.constData(), text.size()));
            }
        }
    }
}

void TestEnvelopePaths::noteTextFilterMatchesScalar()
{
    QFETCH(SimdLevel, level);
    // Each piece's characters (or its failure), then the end's answer.
    const auto filterInPieces = [](const QByteArray& text, const std::vector<int>& pieces) {
        NoteTextFilter filter;
        QByteArrayList answers;
        int at = 0;
        for (const int piece : pieces) {
            std::vector<char> out(static_cast<size_t>(NoteTextFilter::maxOutput(piece)) + 1);
            const Result<std::string_view, EnvelopeError> characters
                = filter.filter(text.constData() + at, piece, out.data());
            answers << (characters ? QByteArray(characters.value().data(), static_cast<int>(characters.value().size()))
                                   : QByteArray("failed"));
            at += piece;
        }
        answers << (filter.finish() ? QByteArray("ended") : QByteArray("cut"));
        return answers;
    };
    // One byte that is not ASCII (a character of one byte, or the start of one
    // that fails) at every place of texts around the vector steps.
    for (const int size : {1, 15, 16, 17, 31, 32, 33, 127, 128, 129, 300}) {
        for (int place = -1; place < size; ++place) {
            for (const QByteArray& odd : {QByteArray("\xC3\xA9"), QByteArray("\xE2\x80\x9C"), QByteArray("\xFF")}) {
                QByteArray text(size, 'A');
                if (place >= 0) {
                    text.replace(place, 1, odd);
                }
                for (const std::vector<int>& pieces :
                    {std::vector<int> {text.size()}, std::vector<int> {7, text.size() - 7}}) {
                    if (pieces.back() < 0) {
                        continue;
                    }
                    QByteArrayList scalar;
                    {
                        const LevelScope scope(SimdLevel::Scalar);
                        scalar = filterInPieces(text, pieces);
                    }
                    const LevelScope scope(level);
                    QCOMPARE(filterInPieces(text, pieces), scalar);
                }
            }
        }
    }
}

void TestEnvelopePaths::sealPipelineMatchesSealer()
{
    QRandomGenerator random(20260105);
    for (int round = 0; round < 400; ++round) {
        const int piece = std::vector<int> {1, 15, 16, 17, 100, 4096, 65536}[static_cast<size_t>(round % 7)];
        // Small pieces make a hand-over between threads per piece: their texts stay short.
        const int characters = std::min(piece * 20, round < 60 ? round : random.bounded(20000));
        const QByteArray input = round % 5 == 4 ? damagedUtf8(random, characters / 4) : mixedUtf8(random, characters);
        Plumbing plumbing;
        plumbing.input = input;
        plumbing.chunks = randomChunks(random, input.size(), piece);
        const int kind = random.bounded(6);
        if (kind == 0) {
            plumbing.failReadAt = random.bounded(static_cast<int>(plumbing.chunks.size()) + 1);
        } else if (kind == 1) {
            plumbing.failWriteAt = random.bounded(static_cast<int>(plumbing.chunks.size()) + 1);
        }
        SealPipeline pipeline(kPassword, kIv, piece);
        QVERIFY(!pipeline.error());
        plumbing.take(pipeline.run(plumbing.io()));
        const Streamed serial = sealSerially(input, plumbing.reads, plumbing.failWriteAt);
        QCOMPARE(plumbing.result, serial);
        QVERIFY(plumbing.result.lastMarkedOnce);
        if (serial.kind == PipelineOutcome::Kind::Done) {
            // The whole envelope, as sealEnvelope makes it and openssl opens it.
            const Result<QString, EnvelopeError> whole
                = sealEnvelopeWithIv(QString::fromUtf8(kPassword), QString::fromUtf8(input), kIv);
            QCOMPARE(plumbing.result.written, whole.value().toLatin1());
        }
    }
}

void TestEnvelopePaths::openPipelineMatchesOpener_data()
{
    QTest::addColumn<EnvelopeOpener::TextEncoding>("encoding");
    QTest::newRow("Latin-1 text") << EnvelopeOpener::TextEncoding::Latin1;
    QTest::newRow("UTF-8 file") << EnvelopeOpener::TextEncoding::Utf8;
}

void TestEnvelopePaths::openPipelineMatchesOpener()
{
    QFETCH(EnvelopeOpener::TextEncoding, encoding);
    QRandomGenerator random(20260106);
    for (int round = 0; round < 500; ++round) {
        const int piece = std::vector<int> {1, 3, 4, 16, 255, 256, 257, 4096, 65536}[static_cast<size_t>(round % 9)];
        const int scale = std::min(piece * 8, 6000); // small pieces: short texts
        QByteArray envelope;
        QByteArray password = kPassword;
        switch (round % 6) {
        case 0: // a good envelope, wrapped or as sealed
        case 1: {
            envelope = sealEnvelopeWithIv(
                QString::fromUtf8(kPassword), QString::fromUtf8(mixedUtf8(random, random.bounded(scale) / 4)), kIv)
                           .value()
                           .toLatin1();
            if (round % 6 == 1) {
                QByteArray wrapped;
                for (int at = 0; at < envelope.size(); at += 76) {
                    wrapped += envelope.mid(at, 76) + "\r\n";
                }
                envelope = wrapped;
            }
            break;
        }
        case 2: { // decrypted bytes that are not UTF-8 (cut short at the end too), or padding that is wrong
            const QByteArray plain = damagedUtf8(random, random.bounded(scale) / 8);
            if (random.bounded(2)) {
                const int padding = 16 - plain.size() % 16;
                envelope = envelopeAround(plain + QByteArray(padding, static_cast<char>(padding)));
            } else {
                envelope = envelopeAround(plain.leftJustified(
                    16 * (1 + random.bounded(scale / 16 + 1)), static_cast<char>(random.bounded(3) ? 1 : 0), true));
            }
            break;
        }
        case 3: // the wrong password
            envelope = sealEnvelopeWithIv(
                QString::fromUtf8(kPassword), QString::fromUtf8(mixedUtf8(random, random.bounded(scale) / 4)), kIv)
                           .value()
                           .toLatin1();
            password = "not the password";
            break;
        default: // damaged text
            envelope = lenientText(random, random.bounded(scale));
            if (random.bounded(2)) {
                envelope.insert(random.bounded(envelope.size() + 1), "\xC3\xA9 \xE2\x80\x9C");
            }
            break;
        }
        Plumbing plumbing;
        plumbing.input = envelope;
        plumbing.chunks = randomChunks(random, envelope.size(), piece);
        const int failure = random.bounded(6);
        if (failure == 0) {
            plumbing.failReadAt = random.bounded(static_cast<int>(plumbing.chunks.size()) + 1);
        } else if (failure == 1) {
            plumbing.failWriteAt = random.bounded(static_cast<int>(plumbing.chunks.size()) + 1);
        }
        OpenPipeline pipeline(password, encoding, piece);
        plumbing.take(pipeline.run(plumbing.io()));
        const Streamed serial = openSerially(password, encoding, envelope, plumbing.reads, plumbing.failWriteAt);
        QCOMPARE(plumbing.result, serial);
        QVERIFY(plumbing.result.lastMarkedOnce);
    }
}

void TestEnvelopePaths::pipelineSetUpFailures()
{
    // A pipeline runs once: a second run is refused, and reads and writes nothing.
    SealPipeline seal(kPassword, kIv, 64);
    Plumbing first;
    first.input = "text";
    first.take(seal.run(first.io()));
    QCOMPARE(first.result.kind, PipelineOutcome::Kind::Done);
    Plumbing again;
    again.input = "text";
    again.take(seal.run(again.io()));
    QCOMPARE(again.result.kind, PipelineOutcome::Kind::EnvelopeFailed);
    QVERIFY(again.reads.empty());
    QVERIFY(again.result.written.isEmpty());

    OpenPipeline open(kPassword, EnvelopeOpener::TextEncoding::Latin1, 64);
    Plumbing opened;
    opened.input = first.result.written;
    opened.take(open.run(opened.io()));
    QCOMPARE(opened.result.kind, PipelineOutcome::Kind::Done);
    QCOMPARE(opened.result.written, QByteArray("text"));
    Plumbing openedAgain;
    openedAgain.input = first.result.written;
    openedAgain.take(open.run(openedAgain.io()));
    QCOMPARE(openedAgain.result.kind, PipelineOutcome::Kind::EnvelopeFailed);
    QVERIFY(openedAgain.reads.empty());
}

// What openEnvelope must answer, from the one-thread opener: a character above
// U+00FF first, then the opener's faults, then the plaintext's UTF-8.
Result<QString, EnvelopeError> openByStream(const QByteArray& password, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            return EnvelopeError::CharacterAboveLatin1;
        }
    }
    const QByteArray bytes = text.toLatin1();
    EnvelopeOpener opener(password, EnvelopeOpener::TextEncoding::Latin1, EnvelopeOpener::Utf8Check::Unchecked);
    std::vector<char> out(static_cast<size_t>(EnvelopeOpener::maxUpdateOutput(bytes.size()) + 256));
    const Result<qint64, EnvelopeError> opened = opener.update(bytes.constData(), bytes.size(), out.data());
    if (!opened) {
        return opened.error();
    }
    const Result<qint64, EnvelopeError> rest = opener.finish(out.data() + opened.value());
    if (!rest) {
        return rest.error();
    }
    const std::optional<QString> decoded = decodeUtf8Strictly(
        reinterpret_cast<const unsigned char*>(out.data()), static_cast<int>(opened.value() + rest.value()));
    if (!decoded) {
        return EnvelopeError::InvalidUtf8;
    }
    return *decoded;
}

void TestEnvelopePaths::wholeTextsMatchTheStreams()
{
    // Sizes on both sides of the pipeline's first two reads (16 KiB and 32 KiB,
    // read on the caller's thread) and of its largest pieces.
    QRandomGenerator random(20260107);
    const QString password = QString::fromUtf8(kPassword);
    for (const int bytes : {0, 1, 15, 16, 12000, 16383, 16384, 16385, 49151, 49152, 49153, 60000, 200000, 1500000}) {
        QByteArray plain = mixedUtf8(random, bytes / 8 + 1);
        plain.truncate(bytes);
        while (!decodeUtf8Strictly(reinterpret_cast<const unsigned char*>(plain.constData()), plain.size())) {
            plain.chop(1); // cut at a character's end
        }
        const QString text = QString::fromUtf8(plain);
        const Result<QString, EnvelopeError> sealed = sealEnvelopeWithIv(password, text, kIv);
        QVERIFY(sealed.ok());
        EnvelopeSealer sealer(kPassword, kIv);
        std::vector<char> stream(static_cast<size_t>(EnvelopeSealer::maxUpdateOutput(plain.size()) + 44));
        qint64 length = sealer.seal(plain.constData(), plain.size(), stream.data()).value();
        length += sealer.sealFinal(stream.data() + length).value();
        QCOMPARE(sealed.value().toLatin1(), QByteArray(stream.data(), static_cast<int>(length)));

        // The envelope as it is, and damaged so that each fault, and each pair
        // of faults, shows which one wins.
        const QString envelope = sealed.value();
        QString lineWrapped;
        for (int at = 0; at < envelope.size(); at += 64) {
            lineWrapped += envelope.mid(at, 64) + QLatin1Char('\n');
        }
        // One byte that no UTF-8 holds, then the plaintext, with right padding:
        // it is decrypted long before a fault at the end is found.
        const QByteArray notUtf8 = QByteArray("\xFF", 1) + plain;
        const int padding = 16 - notUtf8.size() % 16;
        const QString badUtf8
            = QString::fromLatin1(envelopeAround(notUtf8 + QByteArray(padding, static_cast<char>(padding))));
        QStringList cases {envelope, lineWrapped, badUtf8, badUtf8.left(badUtf8.size() - 5), badUtf8 + QChar(0x201C),
            envelope.left(envelope.size() / 2 + 1) + QChar(0x200B), envelope.left(envelope.size() - 7)};
        for (const QString& candidate : cases) {
            const Result<QString, EnvelopeError> whole = openEnvelope(password, candidate);
            const Result<QString, EnvelopeError> reference = openByStream(kPassword, candidate);
            QCOMPARE(whole.ok(), reference.ok());
            if (whole.ok()) {
                QCOMPARE(whole.value(), reference.value());
            } else {
                QCOMPARE(static_cast<int>(whole.error()), static_cast<int>(reference.error()));
            }
        }
        QCOMPARE(openEnvelope(password, envelope).value(), text);
        QCOMPARE(
            static_cast<int>(openEnvelope(password, badUtf8).error()), static_cast<int>(EnvelopeError::InvalidUtf8));
    }
    // A text with a character that has no UTF-8 form is refused, however long.
    for (const int at : {0, 20000, 70000}) {
        QString text(80000, QLatin1Char('a'));
        text[at] = QChar(0xD800);
        QCOMPARE(sealEnvelopeWithIv(password, text, kIv).error(), EnvelopeError::TextNotEncodable);
    }
}

// Long enough that the threads run, both ways against the openssl tool: what
// the pipeline seals, openssl decrypts (the IV taken from the front); what
// openssl encrypts with -a (in lines of 64), the pipeline opens.
void TestEnvelopePaths::pipelinesAgreeWithOpenssl()
{
    QRandomGenerator random(20260109);
    const QByteArray plain = mixedUtf8(random, 400000); // about 2 MiB
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SecretBytes key(kKeySize);
    QVERIFY(deriveKey(kPassword, key));
    const QString keyHex = QString::fromLatin1(key.bytes().toHex());
    const QString ivHex = QString::fromLatin1(kIv.toHex());
    const auto openssl = [](const QStringList& arguments, const QByteArray& input) -> std::optional<QByteArray> {
        QProcess process;
        process.start(QStringLiteral("openssl"), arguments);
        if (!process.waitForStarted(30000)) {
            return std::nullopt;
        }
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            return std::nullopt;
        }
        return process.readAllStandardOutput();
    };

    Plumbing sealing;
    sealing.input = plain;
    SealPipeline sealer(kPassword, kIv);
    sealing.take(sealer.run(sealing.io()));
    QCOMPARE(sealing.result.kind, PipelineOutcome::Kind::Done);
    QVERIFY(sealing.reads.size() > 3); // it ran on threads
    const QByteArray bytes = QByteArray::fromBase64(sealing.result.written);
    QCOMPARE(bytes.left(16), kIv);
    const std::optional<QByteArray> decrypted
        = openssl({QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                      keyHex, QStringLiteral("-iv"), ivHex},
            bytes.mid(16));
    QVERIFY2(decrypted, "openssl enc -d failed");
    QVERIFY(*decrypted == plain);

    const std::optional<QByteArray> encrypted = openssl({QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"),
                                                            QStringLiteral("-K"), keyHex, QStringLiteral("-iv"), ivHex},
        plain);
    QVERIFY2(encrypted, "openssl enc failed");
    QByteArray wrapped;
    const QByteArray text = (kIv + *encrypted).toBase64();
    for (int at = 0; at < text.size(); at += 64) {
        wrapped += text.mid(at, 64) + '\n';
    }
    for (const EnvelopeOpener::TextEncoding encoding :
        {EnvelopeOpener::TextEncoding::Latin1, EnvelopeOpener::TextEncoding::Utf8}) {
        Plumbing opening;
        opening.input = wrapped;
        OpenPipeline opener(kPassword, encoding);
        opening.take(opener.run(opening.io()));
        QCOMPARE(opening.result.kind, PipelineOutcome::Kind::Done);
        QVERIFY(opening.result.written == plain);
    }
}

QTEST_GUILESS_MAIN(TestEnvelopePaths)
#include "tst_envelope_paths.moc"
