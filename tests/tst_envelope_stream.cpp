/*
 * Checks the streaming envelope sealer and opener, the lenient Base64 decoder, the note text
 * filter and the streaming UTF-8 checker against their whole-text counterparts, or against fixed
 * expected bytes. The helpers at the top cut an input into pieces of given sizes and give each
 * piece an output buffer of exactly the size the stream promises. They gather what comes out and
 * end with the stream's final call (sealFinal or finish); sealInPieces and openInPieces are the
 * drivers most tests go through. Data-driven slots get their rows from a matching _data slot
 * through QFETCH. The random tests use fixed seeds, so a failing round comes back on every run.
 */
#include "crypto/Base64Stream.h"
#include "crypto/Envelope.h"
#include "crypto/EnvelopeInternal.h"
#include "crypto/EnvelopeStream.h"
#include "crypto/NoteTextFilter.h"
#include "crypto/Utf8.h"
#include "crypto/Utf8Stream.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

// Registers these types with Qt's meta-type system so that QVariant and the QTest data columns can
// carry them.
Q_DECLARE_METATYPE(EnvelopeError)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(EnvelopeOpener::TextEncoding)

// The streaming sealer and opener against the whole-text operations: the same
// bytes out for every way of cutting the input into pieces.

namespace {

using namespace envelope_internal;

// Fixed, so that a streaming seal and sealEnvelopeWithIv with the same IV can be compared byte for
// byte.
const QByteArray kIv = QByteArray::fromHex("00112233445566778899aabbccddeeff");
// Used by every seal and open unless a test passes another password, as openDamagedLikeWholeText
// does on some rounds.
const QString kPassword = QStringLiteral("correct horse");

// The piece sizes that cut texts at every awkward place: inside a UTF-8
// sequence, a Base64 group, a block and the held-back tail.
const std::vector<int> kPieceSizes {1, 2, 3, 5, 15, 16, 17, 255, 256, 257, 4096, 1 << 20};
// Pieces of two sizes in turn, so that a Base64 group begun in one piece ends
// in a piece of another size: 405 then 11 characters once wrote a byte past
// the bound of the second piece.
const std::vector<std::vector<int>> kAlternatingPieces {{405, 11}, {1, 9}, {6, 10}, {4097, 3}};

// An output buffer of exactly the size a stream promises to stay within, on
// the heap: nothing after it that a write past the bound could land in
// unseen, so AddressSanitizer reports every such write.
class ExactBuffer
{
public:
    // The bytes are left uninitialised; callers read back only the count that the stream reports
    // written.
    explicit ExactBuffer(qint64 size)
        : m_bytes(new char[static_cast<size_t>(size)])
    { }
    // Const but hands out a writable pointer, so a const ExactBuffer can still be written into.
    char* get() const { return m_bytes.get(); }

private:
    // unique_ptr<char[]> releases the array with delete[].
    std::unique_ptr<char[]> m_bytes;
};

// Seals plain in pieces of `piece` bytes, each written into a buffer of exactly
// maxUpdateOutput(size), then appends sealFinal's output from a buffer of kMaxFinishOutput. For
// example, 47 bytes in pieces of 16 become seal calls of 16, 16 and 15, then sealFinal. piece must
// be positive, since with zero the loop never advances.
QByteArray sealInPieces(const QByteArray& plain, int piece, const QByteArray& iv = kIv)
{
    EnvelopeSealer sealer(kPassword.toUtf8(), iv);
    QByteArray text;
    for (int at = 0; at < plain.size(); at += piece) {
        // Keeps the last piece within the input: 100 bytes in pieces of 16 end with a piece of 4.
        const int size = std::min(piece, plain.size() - at);
        const ExactBuffer out(EnvelopeSealer::maxUpdateOutput(size));
        // Only the reported count is copied, so unwritten bytes of the buffer are never read.
        text += QByteArray(out.get(), static_cast<int>(sealer.seal(plain.constData() + at, size, out.get()).value()));
    }
    const ExactBuffer last(EnvelopeSealer::kMaxFinishOutput);
    text += QByteArray(last.get(), static_cast<int>(sealer.sealFinal(last.get()).value()));
    return text;
}

// Outcome of openInPieces. error keeps its initial value unless a call fails, so tests read it
// only when ok is false.
struct Opened
{
    bool ok = false;
    EnvelopeError error = EnvelopeError::CipherUnavailable;
    QByteArray plain;
    // Plaintext handed out by update calls before finish; plaintextFlowsBeforeTheEnd checks that
    // most of the text arrives this way.
    qint64 releasedBeforeEnd = 0;
};

// The text in pieces of the given sizes, taken in turn.
Opened openInPieces(const QByteArray& text, const std::vector<int>& pieces, const QString& password = kPassword,
    EnvelopeOpener::TextEncoding encoding = EnvelopeOpener::TextEncoding::Latin1)
{
    EnvelopeOpener opener(password.toUtf8(), encoding);
    Opened result;
    size_t turn = 0;
    // turn cycles through the sizes: with {405, 11} the pieces are 405, 11, 405, 11 and so on, and
    // the last is cut to what remains. An empty text makes no update and goes straight to finish.
    for (int at = 0; at < text.size(); ++turn) {
        const int size = std::min(pieces[turn % pieces.size()], text.size() - at);
        const ExactBuffer out(EnvelopeOpener::maxUpdateOutput(size));
        // A failed update stops the open at once, leaving ok false, and plain holds what came out
        // before the failure.
        const Result<qint64, EnvelopeError> written = opener.update(text.constData() + at, size, out.get());
        if (!written) {
            result.error = written.error();
            return result;
        }
        result.plain += QByteArray(out.get(), static_cast<int>(written.value()));
        at += size;
    }
    // Recorded before finish appends whatever the opener held back.
    result.releasedBeforeEnd = result.plain.size();
    const ExactBuffer last(EnvelopeOpener::kMaxFinishOutput);
    // finish can fail even after every update succeeded, and its error is reported the same way.
    const Result<qint64, EnvelopeError> written = opener.finish(last.get());
    if (!written) {
        result.error = written.error();
        return result;
    }
    result.plain += QByteArray(last.get(), static_cast<int>(written.value()));
    result.ok = true;
    return result;
}

// A one-element list, so every piece has the same size.
Opened openInPieces(const QByteArray& text, int piece, const QString& password = kPassword,
    EnvelopeOpener::TextEncoding encoding = EnvelopeOpener::TextEncoding::Latin1)
{
    return openInPieces(text, std::vector<int> {piece}, password, encoding);
}

// An envelope around decrypted bytes chosen by hand (padding or UTF-8 faults).
QByteArray envelopeAround(const QByteArray& blocks)
{
    // Derives the key from kPassword with deriveKey and builds an encrypting context with
    // makeCipher over kIv. Only EVP_EncryptUpdate is called, with no final call, so the caller's
    // bytes, their own padding included, are exactly what decryption yields. Every caller passes a
    // multiple of 16 bytes.
    SecretBytes key(kKeySize);
    deriveKey(kPassword.toUtf8(), key);
    const EvpCipherCtxPtr cipher = makeCipher(key, reinterpret_cast<const unsigned char*>(kIv.constData()), true);
    QByteArray out(blocks.size(), '\0');
    int written = 0;
    EVP_EncryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
        reinterpret_cast<const unsigned char*>(blocks.constData()), blocks.size());
    // Prefixing kIv to the ciphertext gives the layout that the opener reads, as the tests that
    // open these texts show.
    return (kIv + out).toBase64();
}

// Repeats unit until there are at least size bytes, so the result is whole units and may run past
// size. Callers that take left(size) can cut inside a multibyte sequence.
QByteArray mixedText(int size)
{
    // ASCII with two-, three- and four-byte sequences mixed in.
    const QByteArray unit = QStringLiteral("Grüße, 東京 \U0001F600 line\n").toUtf8();
    QByteArray text;
    while (text.size() < size) {
        text += unit;
    }
    return text;
}

// Which stream a row of updatesStayWithinTheirBound drives.
enum class BoundedStream
{
    Decoder,
    Opener,
    Sealer,
};

} // namespace

// Needed so that QTest::addColumn<BoundedStream> and QFETCH can carry the enum.
Q_DECLARE_METATYPE(BoundedStream)

class TestEnvelopeStream : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs each slot in turn, and a slot with a _data partner runs once for each row that
    // partner adds.
    void sealMatchesWholeText_data();
    void sealMatchesWholeText();
    void openMatchesWholeText_data();
    void openMatchesWholeText();
    void openDamagedLikeWholeText();
    void plaintextFlowsBeforeTheEnd();
    void invalidUtf8StopsAtOnce();
    void updatesStayWithinTheirBound_data();
    void updatesStayWithinTheirBound();
    void utf8TextReading_data();
    void utf8TextReading();
    void utf8TextInLongPieces();
    void noteTextFilter_data();
    void noteTextFilter();
    void callsAfterTheEndAreRefused();
    void utf8Checker_data();
    void utf8Checker();
    void utf8CheckerAgreesWithDecoder();
};

void TestEnvelopeStream::sealMatchesWholeText_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("15 bytes") << QByteArray(15, 'a');
    QTest::newRow("16 bytes") << QByteArray(16, 'b');
    QTest::newRow("one byte short of a Base64 group after the IV") << QByteArray(47, 'c');
    // The 100 kB text holds multibyte sequences, so the piece sizes split them at many places.
    QTest::newRow("mixed 100 kB") << mixedText(100 * 1000);
}

void TestEnvelopeStream::sealMatchesWholeText()
{
    QFETCH(QByteArray, plain);
    // The whole-text sealer takes a QString, so plain is read as UTF-8, and its Latin-1 result is
    // turned back into bytes for the comparison.
    const QByteArray expected = sealEnvelopeWithIv(kPassword, QString::fromUtf8(plain), kIv).value().toLatin1();
    for (int piece : kPieceSizes) {
        // Every piece size must give identical bytes, including 1 << 20, which takes every input
        // in one piece.
        QCOMPARE(sealInPieces(plain, piece), expected);
    }
}

// Each row pairs an envelope text with the plaintext that it must open to.
void TestEnvelopeStream::openMatchesWholeText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("plain");
    const QByteArray mixed = mixedText(5000);
    const QByteArray sealed = sealInPieces(mixed, 4096);
    QByteArray wrapped;
    for (int at = 0; at < sealed.size(); at += 64) {
        wrapped += sealed.mid(at, 64) + "\r\n";
    }
    QTest::newRow("one run") << sealed << mixed;
    QTest::newRow("wrapped at 64 with CR LF") << wrapped << mixed;
    // Puts a blank and a tab around every 'A' and a blank and a newline after every 'z', all of
    // which the opener must skip.
    QTest::newRow("blanks and tabs everywhere")
        << QByteArray(sealed).replace("A", " A\t").replace("z", "z \n") << mixed;
    // The trailing words include "ABCD", which is valid Base64, yet the row still expects only
    // "hi".
    QTest::newRow("text after the closing =") << sealInPieces("hi", 16) + "trailing words ABCD" << QByteArray("hi");
    // Inserts two bytes above 0x7F at offset 8, inside the Base64, for the Latin-1 reading to
    // skip.
    QTest::newRow("Latin-1 bytes are skipped")
        << QByteArray(sealInPieces("hi", 16)).insert(8, "\xa0\xe9") << QByteArray("hi");
    // With empty input the sealing loop never runs, so only sealFinal writes.
    QTest::newRow("empty plaintext") << sealInPieces(QByteArray(), 1) << QByteArray();
    // Padding has no upper bound of one block: twenty bytes of value 20.
    QTest::newRow("padding of 20") << envelopeAround(QByteArray("abcdefghijkl") + QByteArray(20, 20))
                                   << QByteArray("abcdefghijkl");
    // p equal to the whole length leaves nothing.
    QTest::newRow("padding of the whole 32") << envelopeAround(QByteArray(32, 32)) << QByteArray();
    // 289 + 255 = 544 bytes, 34 blocks of 16; the 255 padding bytes span sixteen blocks.
    QTest::newRow("padding of 255 after 289 bytes")
        << envelopeAround(QByteArray(289, 'x') + QByteArray(255, '\xff')) << QByteArray(289, 'x');
}

void TestEnvelopeStream::openMatchesWholeText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, plain);
    // Latin-1 maps each byte to one character, so the whole-text open sees the same bytes that the
    // stream gets.
    const Result<QString, EnvelopeError> whole = openEnvelope(kPassword, QString::fromLatin1(text));
    QVERIFY(whole.ok());
    QCOMPARE(whole.value().toUtf8(), plain);
    // First every fixed size, then the alternating pairs.
    for (int piece : kPieceSizes) {
        const Opened opened = openInPieces(text, piece);
        QVERIFY2(opened.ok, qPrintable(QStringLiteral("piece %1").arg(piece)));
        QCOMPARE(opened.plain, plain);
    }
    for (const std::vector<int>& pieces : kAlternatingPieces) {
        const Opened opened = openInPieces(text, pieces);
        QVERIFY2(opened.ok, qPrintable(QStringLiteral("pieces %1 and %2").arg(pieces[0]).arg(pieces[1])));
        QCOMPARE(opened.plain, plain);
    }
}

// Random damage to sound envelopes: the stream accepts exactly what the whole
// text accepts, with the same plaintext, and fails for the same cause, except
// that it may see bad UTF-8 before it sees the end of the text.
void TestEnvelopeStream::openDamagedLikeWholeText()
{
    // A fixed seed, so a failing round can be run again.
    QRandomGenerator random(20240613);
    // Base64 characters, '=', a blank, a newline and two bytes above 0x7F, so that damage can
    // bring in characters that are skipped as well as ones that are refused.
    const QByteArray alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \n\x80\xff");
    int opened = 0;
    for (int round = 0; round < 3000; ++round) {
        const int size = random.bounded(0, 700);
        QByteArray plain = mixedText(size).left(size);
        // Chops a multibyte sequence that left(size) cut short, because the whole-text sealer
        // needs valid UTF-8.
        while (!decodeUtf8Strictly(reinterpret_cast<const unsigned char*>(plain.constData()), plain.size())) {
            plain.chop(1); // not inside a sequence
        }
        // A distinct IV each round: round 42 gives "42" followed by fourteen dots.
        QByteArray text = sealInPieces(plain, 64, QByteArray::number(round).leftJustified(16, '.'));
        // Zero to three changes, so some envelopes stay sound.
        const int damage = random.bounded(0, 4);
        for (int k = 0; k < damage && !text.isEmpty(); ++k) {
            const int at = random.bounded(text.size());
            // Replaces a byte, deletes 1 to 5 bytes (the upper bound is exclusive), inserts a
            // byte, or truncates at the position.
            switch (random.bounded(4)) {
            case 0:
                text[at] = alphabet[random.bounded(alphabet.size())];
                break;
            case 1:
                text.remove(at, random.bounded(1, 6));
                break;
            case 2:
                text.insert(at, alphabet[random.bounded(alphabet.size())]);
                break;
            default:
                text.truncate(at);
                break;
            }
        }
        // Every seventh round (0, 7, 14 and so on) uses a wrong password, which both opens must
        // refuse alike.
        const QString password = round % 7 == 0 ? QStringLiteral("wrong") : kPassword;
        const Result<QString, EnvelopeError> whole = openEnvelope(password, QString::fromLatin1(text));
        const int piece = kPieceSizes[static_cast<size_t>(random.bounded(static_cast<int>(kPieceSizes.size())))];
        const Opened stream = openInPieces(text, piece, password);
        const QByteArray context = "round " + QByteArray::number(round) + ", piece " + QByteArray::number(piece);
        QVERIFY2(stream.ok == whole.ok(), context.constData());
        if (whole.ok()) {
            QCOMPARE(stream.plain, whole.value().toUtf8());
            ++opened;
        } else if (stream.error != EnvelopeError::InvalidUtf8) {
            QVERIFY2(stream.error == whole.error(), context.constData());
        }
    }
    QVERIFY(opened > 500); // the damage left enough envelopes whole to compare plaintexts
}

void TestEnvelopeStream::plaintextFlowsBeforeTheEnd()
{
    // 1 MiB of mixed text, sealed and opened in pieces of 64 KiB.
    const QByteArray plain = mixedText(1 << 20);
    const Opened opened = openInPieces(sealInPieces(plain, 65536), 65536);
    QVERIFY(opened.ok);
    QCOMPARE(opened.plain, plain);
    // Only the last 256 bytes (the most that padding can take) wait for the end.
    QVERIFY(opened.releasedBeforeEnd >= plain.size() + 16 - plain.size() % 16 - 256);
}

void TestEnvelopeStream::invalidUtf8StopsAtOnce()
{
    // 4 KiB of text, a byte that is never UTF-8, then 4 KiB more: the open
    // fails while the text is still coming, having handed out only bytes before it.
    QByteArray blocks = QByteArray(4096, 'a') + '\xff' + QByteArray(4095, 'b');
    // Sixteen bytes of value 16 as padding, making 4096 + 1 + 4095 + 16 = 8208 bytes, a multiple
    // of 16.
    blocks += QByteArray(16, 16);
    const QByteArray text = envelopeAround(blocks);
    EnvelopeOpener opener(kPassword.toUtf8(), EnvelopeOpener::TextEncoding::Latin1);
    // One buffer, sized for the whole text, is reused by every 1024-byte update.
    QByteArray out(static_cast<int>(EnvelopeOpener::maxUpdateOutput(text.size())), '\0');
    QByteArray released;
    int at = 0;
    // Starts as success; if every update succeeds it stays ok and the checks below fail.
    Result<qint64, EnvelopeError> written = qint64(0);
    for (; at < text.size(); at += 1024) {
        written = opener.update(text.constData() + at, std::min(1024, text.size() - at), out.data());
        if (!written) {
            break;
        }
        released += QByteArray(out.constData(), static_cast<int>(written.value()));
    }
    QVERIFY(!written.ok());
    QCOMPARE(written.error(), EnvelopeError::InvalidUtf8);
    // The failure must come before the last 1024-byte piece is fed, well before the end of the
    // text.
    QVERIFY(at < text.size() - 1024);
    // The bad byte sits at offset 4096, so nothing at or past it may be released, and what was
    // released must be the leading 'a's.
    QVERIFY(released.size() <= 4096);
    QCOMPARE(released, QByteArray(released.size(), 'a'));
}

void TestEnvelopeStream::updatesStayWithinTheirBound_data()
{
    QTest::addColumn<BoundedStream>("stream");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<EnvelopeOpener::TextEncoding>("encoding");
    const QByteArray plain = mixedText(1500);
    const QByteArray sealed = sealInPieces(plain, 4096);
    QByteArray wrapped;
    for (int at = 0; at < sealed.size(); at += 76) {
        wrapped += sealed.mid(at, 76) + "\r\n";
    }
    const auto latin1 = EnvelopeOpener::TextEncoding::Latin1;
    const auto utf8 = EnvelopeOpener::TextEncoding::Utf8;
    QTest::newRow("Base64 decoder, one run") << BoundedStream::Decoder << sealed << latin1;
    QTest::newRow("Base64 decoder, wrapped") << BoundedStream::Decoder << wrapped << latin1;
    QTest::newRow("opener, one run") << BoundedStream::Opener << sealed << latin1;
    QTest::newRow("opener, wrapped") << BoundedStream::Opener << wrapped << latin1;
    // A byte-order mark first, and every CR LF replaced by U+00A0 and a newline, so the UTF-8
    // reading must narrow two-byte characters while opening.
    QTest::newRow("opener, UTF-8 text with a mark and Latin-1 letters")
        << BoundedStream::Opener << "\xef\xbb\xbf" + QByteArray(wrapped).replace("\r\n", "\xc2\xa0\n") << utf8;
    // The sealer's input is the plaintext itself.
    QTest::newRow("sealer") << BoundedStream::Sealer << plain << latin1;
}

// Every update writes at most what maxUpdateOutput (maxOutput for the decoder)
// promises for the piece it is given, whatever earlier pieces left behind: a
// Base64 group begun, ciphertext short of a block, the held-back tail. The
// input is cut into pieces of two alternating sizes, over every pair of sizes
// up to a little past the held-back tail and a Base64 group or two; each
// piece's output goes into a buffer of its bound followed by guard bytes.
void TestEnvelopeStream::updatesStayWithinTheirBound()
{
    QFETCH(BoundedStream, stream);
    QFETCH(QByteArray, input);
    QFETCH(EnvelopeOpener::TextEncoding, encoding);
    // Sixteen bytes of 0xA5 after the bound; any change in them shows a write past it.
    constexpr int kGuard = 16;
    constexpr unsigned char kGuardByte = 0xA5;
    // For Sealer the switch breaks out to the return after it, so every path returns a bound.
    const auto boundOf = [&](qint64 size) {
        switch (stream) {
        case BoundedStream::Decoder:
            return LenientBase64Decoder::maxOutput(size);
        case BoundedStream::Opener:
            return EnvelopeOpener::maxUpdateOutput(size);
        case BoundedStream::Sealer:
            break;
        }
        return EnvelopeSealer::maxUpdateOutput(size);
    };
    // 420 × 20 = 8400 pairs of sizes, each with fresh streams, so no pair inherits another's
    // state.
    for (int first = 1; first <= 420; ++first) {
        for (int second = 1; second <= 20; ++second) {
            LenientBase64Decoder decoder;
            EnvelopeOpener opener(kPassword.toUtf8(), encoding);
            EnvelopeSealer sealer(kPassword.toUtf8(), kIv);
            int pieces = 0;
            for (int at = 0; at < input.size(); ++pieces) {
                // Even-numbered pieces take first and odd ones take second: 405 and 11 give 405,
                // 11, 405 and so on.
                const int size = std::min(pieces % 2 == 0 ? first : second, input.size() - at);
                const qint64 bound = boundOf(size);
                std::vector<unsigned char> out(static_cast<size_t>(bound + kGuard), kGuardByte);
                const char* piece = input.constData() + at;
                qint64 written = 0;
                switch (stream) {
                case BoundedStream::Decoder:
                    written = decoder.decode(piece, size, out.data());
                    break;
                case BoundedStream::Opener:
                    written = opener.update(piece, size, reinterpret_cast<char*>(out.data())).value();
                    break;
                case BoundedStream::Sealer:
                    written = sealer.seal(piece, size, reinterpret_cast<char*>(out.data())).value();
                    break;
                }
                const bool guardKept = std::all_of(
                    out.begin() + bound, out.end(), [](unsigned char byte) { return byte == kGuardByte; });
                // Fails on a changed guard byte, a negative count or a count above the bound, and
                // names the pair, the piece, its offset, the bound and the count.
                if (!guardKept || written < 0 || written > bound) {
                    QFAIL(qPrintable(QStringLiteral("pieces of %1 and %2: the piece of %3 at %4 (bound %5) "
                                                    "returned %6 and %7")
                                         .arg(first)
                                         .arg(second)
                                         .arg(size)
                                         .arg(at)
                                         .arg(bound)
                                         .arg(written)
                                         .arg(guardKept ? QStringLiteral("kept within the bound")
                                                        : QStringLiteral("wrote past the bound"))));
                }
                at += size;
            }
        }
    }
}

void TestEnvelopeStream::utf8TextReading_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("opens");
    const QByteArray sealed = sealInPieces("hello", 16);
    QTest::newRow("byte-order mark first") << "\xef\xbb\xbf" + sealed << true;
    // U+00A0 and U+00E9 lie within Latin-1 and are let through, while the U+201C rows below must
    // be refused.
    QTest::newRow("no-break space and e acute") << QByteArray(sealed).insert(10, "\xc2\xa0\xc3\xa9") << true;
    QTest::newRow("typographic quote") << QByteArray(sealed).insert(10, "\xe2\x80\x9c") << false;
    QTest::newRow("after the closing =") << sealed + "\n\xe2\x80\x9c" << false;
    QTest::newRow("a lone Latin-1 byte is not UTF-8") << QByteArray(sealed).insert(10, "\xe9") << false;
    QTest::newRow("byte-order mark inside") << QByteArray(sealed).insert(4, "\xef\xbb\xbf") << false;
    QTest::newRow("cut byte-order mark") << "\xef\xbb" + sealed << false;
    QTest::newRow("ends inside a sequence") << sealed + "\xc3" << false;
}

void TestEnvelopeStream::utf8TextReading()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, opens);
    // The window loads a file as UTF-8 text and then opens the characters.
    const QString loaded = QString::fromUtf8(text);
    // A round trip through QString leaves valid UTF-8 unchanged, so a mismatch marks bytes that a
    // UTF-8 load would alter. Any text that begins with a byte-order mark counts as loaded.
    const bool windowLoads = loaded.toUtf8() == text || text.startsWith("\xef\xbb\xbf");
    if (windowLoads) {
        // Drops a leading U+FEFF before opening the loaded characters.
        QCOMPARE(openEnvelope(kPassword, loaded.startsWith(QChar(0xFEFF)) ? loaded.mid(1) : loaded).ok(), opens);
    }
    // Pieces of 1, 2 and 3 bytes split the mark and the multibyte characters at every point, and
    // 4096 takes the text whole.
    for (int piece : {1, 2, 3, 4096}) {
        const Opened opened = openInPieces(text, piece, kPassword, EnvelopeOpener::TextEncoding::Utf8);
        QCOMPARE(opened.ok, opens);
        if (opens) {
            QCOMPARE(opened.plain, QByteArray("hello"));
        } else {
            // Every refused row must fail with CharacterAboveLatin1, the invalid-UTF-8 rows
            // included.
            QCOMPARE(opened.error, EnvelopeError::CharacterAboveLatin1);
        }
    }
}

// Pieces longer than the slices in which the opener filters a text file, with
// a two-byte character after every five characters of Base64, so that some
// slices end inside one, and a group carried over from one piece to the next.
void TestEnvelopeStream::utf8TextInLongPieces()
{
    const QByteArray plain = mixedText(200 * 1000);
    const QByteArray sealed = sealInPieces(plain, 65536);
    // A byte-order mark, then each five Base64 characters followed by the two bytes of U+00E9,
    // seven bytes per group.
    QByteArray text = "\xef\xbb\xbf";
    for (int at = 0; at < sealed.size(); at += 5) {
        text += sealed.mid(at, 5) + "\xc3\xa9";
    }
    // More than 65536 bytes, so long pieces cover several stretches of 16 KiB.
    QVERIFY(text.size() > 4 * 16 * 1024);
    // One piece of 1 MiB, then 16385 alternating with 7, and 40000 alternating with 3; the short
    // pieces carry a partial group or character into the next piece.
    for (const std::vector<int>& pieces : std::vector<std::vector<int>> {{1 << 20}, {16385, 7}, {40000, 3}}) {
        const Opened opened = openInPieces(text, pieces, kPassword, EnvelopeOpener::TextEncoding::Utf8);
        QVERIFY2(opened.ok, qPrintable(QStringLiteral("pieces %1 and %2").arg(pieces[0]).arg(pieces.back())));
        QCOMPARE(opened.plain, plain);
    }
    // A character above U+00FF far into the text is still found.
    const Opened quoted = openInPieces(QByteArray(text).insert(text.size() - 100, "\xe2\x80\x9c"), 1 << 20, kPassword,
        EnvelopeOpener::TextEncoding::Utf8);
    QVERIFY(!quoted.ok);
    QCOMPARE(quoted.error, EnvelopeError::CharacterAboveLatin1);
}

// Each row gives the input bytes, whether the filter accepts them, and the Latin-1 it must
// produce.
void TestEnvelopeStream::noteTextFilter_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("latin1");
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
    QTest::newRow("ASCII past the eight-byte path")
        << QByteArray("QUJD QUJD\r\nQUJD=") << true << QByteArray("QUJD QUJD\r\nQUJD=");
    QTest::newRow("byte-order mark dropped") << QByteArray("\xef\xbb\xbfQUJD") << true << QByteArray("QUJD");
    QTest::newRow("only a byte-order mark") << QByteArray("\xef\xbb\xbf") << true << QByteArray();
    QTest::newRow("U+0080 and U+00FF to one byte each") << QByteArray("a\xc2\x80"
                                                                      "b\xc3\xbf")
                                                        << true
                                                        << QByteArray("a\x80"
                                                                      "b\xff");
    QTest::newRow("two-byte characters inside an ASCII run")
        << QByteArray("QUJDQUJD\xc2\xa0QUJDQUJDQUJD\xc3\xa9") << true << QByteArray("QUJDQUJD\xa0QUJDQUJDQUJD\xe9");
    QTest::newRow("U+0100") << QByteArray("QUJD\xc4\x80") << false << QByteArray();
    QTest::newRow("overlong form of an ASCII letter") << QByteArray("\xc1\x81") << false << QByteArray();
    QTest::newRow("lone continuation byte") << QByteArray("QU\x80JD") << false << QByteArray();
    QTest::newRow("lead byte before ASCII") << QByteArray("QU\xc3JD") << false << QByteArray();
    QTest::newRow("lead byte before a lead byte") << QByteArray("\xc3\xc3\xa9") << false << QByteArray();
    QTest::newRow("ends after a lead byte") << QByteArray("QUJD\xc2") << false << QByteArray();
    QTest::newRow("byte-order mark after the start") << QByteArray("Q\xef\xbb\xbf") << false << QByteArray();
    QTest::newRow("two byte-order marks") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf") << false << QByteArray();
    QTest::newRow("cut byte-order mark, then ASCII") << QByteArray("\xef\xbbQUJD") << false << QByteArray();
    QTest::newRow("text ends inside the byte-order mark") << QByteArray("\xef\xbb") << false << QByteArray();
    // Sizes are given explicitly because these literals hold zero bytes, which would end a C
    // string.
    const auto bytes = [](const char* text, int size) { return QByteArray(text, size); };
    // Little-endian puts the low byte first, so "Q\0" is U+0051.
    QTest::newRow("UTF-16 little-endian") << bytes("\xff\xfeQ\0U\0J\0D\0", 10) << true << QByteArray("QUJD");
    QTest::newRow("UTF-16 big-endian") << bytes("\xfe\xff\0Q\0U\0J\0D", 10) << true << QByteArray("QUJD");
    QTest::newRow("only a UTF-16 byte-order mark") << bytes("\xfe\xff", 2) << true << QByteArray();
    QTest::newRow("UTF-16 U+00A0 and U+00FF to one byte each")
        << bytes("\xff\xfe\xa0\0Q\0\xff\0", 8) << true << QByteArray("\xa0Q\xff");
    QTest::newRow("UTF-16 U+0100") << bytes("\xff\xfeQ\0\0\x01", 6) << false << QByteArray();
    QTest::newRow("UTF-16 big-endian U+0100") << bytes("\xfe\xff\0Q\x01\0", 6) << false << QByteArray();
    // A surrogate pair stands for a character above U+FFFF, so it lies outside Latin-1.
    QTest::newRow("UTF-16 surrogate pair") << bytes("\xff\xfe\x3d\xd8\x00\xde", 6) << false << QByteArray();
    QTest::newRow("UTF-16 ends inside a character") << bytes("\xff\xfeQ\0U", 5) << false << QByteArray();
    QTest::newRow("UTF-16 text ends inside the byte-order mark") << bytes("\xff", 1) << false << QByteArray();
    QTest::newRow("0xFF that begins no byte-order mark") << bytes("\xffQUJD", 5) << false << QByteArray();
    QTest::newRow("UTF-16 byte-order mark after the start") << bytes("Q\xff\xfe", 3) << false << QByteArray();
    QTest::newRow("UTF-16 byte-order mark after a UTF-8 one")
        << bytes("\xef\xbb\xbf\xff\xfe", 5) << false << QByteArray();
    // Without a mark the zero bytes are ASCII, and pass for the Base64 to skip.
    QTest::newRow("UTF-16 without a byte-order mark") << bytes("Q\0U\0", 4) << true << bytes("Q\0U\0", 4);
}

// The filter alone, over every split of the text into two pieces and byte by
// byte: the same Latin-1 out, or CharacterAboveLatin1 by the end.
void TestEnvelopeStream::noteTextFilter()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, latin1);
    // Feeds text cut at the given offsets: {c} makes the pieces [0, c) and [c, end). Each piece
    // gets an ExactBuffer of maxOutput(size), at least one byte, and the filter returns a view of
    // what it wrote. finish reports a fault still pending at the end, such as a cut sequence.
    const auto run = [&text](const std::vector<int>& cuts) {
        NoteTextFilter filter;
        QByteArray out;
        int at = 0;
        for (size_t k = 0; k <= cuts.size(); ++k) {
            // When k equals cuts.size() the piece runs to the end of the text.
            const int size = (k < cuts.size() ? cuts[k] : text.size()) - at;
            const ExactBuffer buffer(std::max<qint64>(1, NoteTextFilter::maxOutput(size)));
            const Result<std::string_view, EnvelopeError> written
                = filter.filter(text.constData() + at, size, buffer.get());
            if (!written) {
                return Result<QByteArray, EnvelopeError>(written.error());
            }
            out += QByteArray(written.value().data(), static_cast<int>(written.value().size()));
            at += size;
        }
        if (const Result<qint64, EnvelopeError> ended = filter.finish(); !ended) {
            return Result<QByteArray, EnvelopeError>(ended.error());
        }
        return Result<QByteArray, EnvelopeError>(out);
    };
    std::vector<std::vector<int>> splits;
    // Cuts from 0 to size inclusive, so an empty first piece and an empty last piece are both
    // tried.
    for (int cut = 0; cut <= text.size(); ++cut) {
        splits.push_back({cut});
    }
    std::vector<int> everyByte;
    // Cuts 1 to size - 1 give one-byte pieces; for a text of zero or one byte the list is empty
    // and the text goes in one piece.
    for (int cut = 1; cut < text.size(); ++cut) {
        everyByte.push_back(cut);
    }
    splits.push_back(everyByte);
    for (const std::vector<int>& cuts : splits) {
        const Result<QByteArray, EnvelopeError> filtered = run(cuts);
        QCOMPARE(filtered.ok(), ok);
        if (ok) {
            QCOMPARE(filtered.value(), latin1);
        } else {
            QCOMPARE(filtered.error(), EnvelopeError::CharacterAboveLatin1);
        }
    }
}

// After its last step a stream is done: a further call writes nothing and is
// refused, and a sealer that finished well tells no error.
void TestEnvelopeStream::callsAfterTheEndAreRefused()
{
    char out[256];
    EnvelopeSealer sealer(kPassword.toUtf8(), kIv);
    QVERIFY(sealer.sealFinal(out).ok());
    QCOMPARE(sealer.error(), std::nullopt);
    // Fills the buffer with 0x5A, so that any byte written by the refused calls shows at the
    // comparison below.
    std::memset(out, 0x5A, sizeof out);
    const Result<qint64, EnvelopeError> more = sealer.seal("abc", 3, out);
    QVERIFY(!more.ok());
    QCOMPARE(more.error(), EnvelopeError::CipherUnavailable);
    QVERIFY(!sealer.sealFinal(out).ok());
    // The older form says the same with -1.
    QCOMPARE(sealer.update("abc", 3, out), qint64(-1));
    QCOMPARE(sealer.finish(out), qint64(-1));
    QCOMPARE(QByteArray(out, sizeof out), QByteArray(sizeof out, 0x5A));
    // The refusals appear only in the return values, and error() stays empty.
    QCOMPARE(sealer.error(), std::nullopt);

    const QByteArray text = sealInPieces("hello", 16);
    EnvelopeOpener opener(kPassword.toUtf8(), EnvelopeOpener::TextEncoding::Latin1);
    // One buffer for an update of the whole text, and finish writes from its start as well.
    std::vector<char> plain(static_cast<size_t>(EnvelopeOpener::maxUpdateOutput(text.size())));
    QVERIFY(opener.update(text.constData(), text.size(), plain.data()).ok());
    const Result<qint64, EnvelopeError> last = opener.finish(plain.data());
    QVERIFY(last.ok());
    // "hello" is shorter than what the opener holds back, so update releases nothing and finish
    // writes all five bytes at the start of the buffer.
    QCOMPARE(QByteArray(plain.data(), static_cast<int>(last.value())), QByteArray("hello"));
    std::fill(plain.begin(), plain.end(), '\x5A');
    const Result<qint64, EnvelopeError> again = opener.update(text.constData(), text.size(), plain.data());
    QVERIFY(!again.ok());
    QCOMPARE(again.error(), EnvelopeError::CipherUnavailable);
    QVERIFY(!opener.finish(plain.data()).ok());
    // The refused calls wrote nothing into the filled buffer.
    QVERIFY(std::all_of(plain.begin(), plain.end(), [](char c) { return c == '\x5A'; }));
}

void TestEnvelopeStream::utf8Checker_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("errorOffset"); // -1: valid
    // A bad row's offset is where the first invalid sequence begins, at its lead byte:
    // "ok\xe6\x9d" gives 2.
    QTest::newRow("ascii") << QByteArray("plain text, long enough for the eight-byte path") << qint64(-1);
    QTest::newRow("all lengths") << QByteArray("a\xc3\xa9\xe6\x9d\xb1\xf0\x9f\x98\x80z") << qint64(-1);
    QTest::newRow("boundaries") << QByteArray(
        "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf")
                                << qint64(-1);
    QTest::newRow("overlong two") << QByteArray("abc\xc1\xbf") << qint64(3);
    QTest::newRow("overlong three") << QByteArray("abcdefgh\xe0\x9f\xbf") << qint64(8);
    QTest::newRow("surrogate") << QByteArray("x\xed\xa0\x80") << qint64(1);
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << qint64(0);
    QTest::newRow("lone continuation") << QByteArray("ok\x80") << qint64(2);
    QTest::newRow("truncated at the end") << QByteArray("ok\xe6\x9d") << qint64(2);
    QTest::newRow("ascii inside a sequence") << QByteArray("\xf0\x9f"
                                                           "a\x80")
                                             << qint64(0);
    QTest::newRow("F5") << QByteArray("\xf5\x80\x80\x80") << qint64(0);
}

void TestEnvelopeStream::utf8Checker()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, errorOffset);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    // The whole-text decoder must agree on validity only, since it reports no offset here.
    QCOMPARE(decodeUtf8Strictly(data, bytes.size()).has_value(), errorOffset < 0);
    // Every split into two pieces, and byte by byte.
    for (int split = 0; split <= bytes.size(); ++split) {
        Utf8StreamChecker checker;
        // && stops at the first failed call, so the offset comes from whichever feed failed,
        // counted from the start of all bytes fed.
        const bool valid
            = checker.feed(data, split) && checker.feed(data + split, bytes.size() - split) && checker.finish();
        QCOMPARE(valid, errorOffset < 0);
        QCOMPARE(checker.errorOffset(), errorOffset);
    }
    Utf8StreamChecker checker;
    bool valid = true;
    // One byte at a time, stopping at the first refused byte.
    for (int k = 0; k < bytes.size() && valid; ++k) {
        valid = checker.feed(data + k, 1);
    }
    // finish runs only when every feed passed, because && short-circuits.
    QCOMPARE(valid && checker.finish(), errorOffset < 0);
    QCOMPARE(checker.errorOffset(), errorOffset);
}

// Random short byte strings near every boundary of the rules, cut into three
// pieces at random: valid exactly when the whole-text decoder says so.
void TestEnvelopeStream::utf8CheckerAgreesWithDecoder()
{
    // A fixed seed, so a failing string can be run again.
    QRandomGenerator random(7);
    // Byte values at the edges of the UTF-8 ranges: ASCII, continuation sub-ranges and lead bytes
    // at both ends of their ranges.
    const QByteArray bytes
        = QByteArray::fromHex("41 7f 80 8f 90 9f a0 bf c0 c1 c2 df e0 e1 ec ed ee ef f0 f1 f3 f4 f5 ff");
    int valid = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray text;
        // Zero to eight bytes per string.
        for (int k = random.bounded(0, 9); k > 0; --k) {
            text += bytes[random.bounded(bytes.size())];
        }
        const auto* data = reinterpret_cast<const unsigned char*>(text.constData());
        const bool expected = decodeUtf8Strictly(data, text.size()).has_value();
        // a ≤ b, so the three pieces [0, a), [a, b) and [b, end) come in order, and any of them
        // may be empty.
        const int a = random.bounded(0, text.size() + 1);
        const int b = random.bounded(a, text.size() + 1);
        Utf8StreamChecker checker;
        const bool got = checker.feed(data, a) && checker.feed(data + a, b - a)
            && checker.feed(data + b, text.size() - b) && checker.finish();
        QVERIFY2(got == expected, text.toHex(' ').constData());
        valid += got ? 1 : 0;
    }
    // At least 1000 of the 20000 strings must be valid, so that both outcomes are exercised.
    QVERIFY(valid > 1000);

    // Long pieces run in lanes cut at characters: a bad byte anywhere, near
    // every cut, is found at its place.
    const QByteArray text = mixedText(4096);
    // Every thirteenth byte, which lands on ASCII, lead and continuation bytes alike.
    for (int at = 0; at < text.size(); at += 13) {
        QByteArray bad = text;
        bad[at] = '\xff';
        Utf8StreamChecker checker;
        QVERIFY(!checker.feed(reinterpret_cast<const unsigned char*>(bad.constData()), bad.size()));
        // The sequence that the byte breaks began at its lead byte.
        int lead = at;
        // Walks back over continuation bytes (10xxxxxx) of the original text: replacing the third
        // byte of 東 gives the offset of its first byte, and an ASCII position stays put.
        while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
            --lead;
        }
        QCOMPARE(checker.errorOffset(), qint64(lead));
    }
    // The text ends with the first two bytes of a four-byte sequence: feed accepts them because
    // more could follow, but finish refuses and reports the lead byte's offset, text.size().
    const QByteArray cut = text + "\xf0\x9f";
    Utf8StreamChecker whole;
    QVERIFY(whole.feed(reinterpret_cast<const unsigned char*>(cut.constData()), cut.size()));
    QVERIFY(!whole.finish());
    QCOMPARE(whole.errorOffset(), qint64(text.size()));
}

// Supplies main with a QCoreApplication, and the moc include provides the meta-object for the
// Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestEnvelopeStream)
#include "tst_envelope_stream.moc"
