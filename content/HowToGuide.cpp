/*
 * Builds the five how-to guides as Qt rich-text HTML, each from one base point size. Small helpers
 * in the unnamed namespace wrap text in tags. Each public method joins a bold title paragraph,
 * sometimes plain paragraphs, and one or more bulleted step lists into a body. guideDocument then
 * wraps that body with the shared step style sheet. The "question" and "answer" classes that the
 * helpers write are the class names that style sheet sizes and indents, so the two must change
 * together. Text is inserted as markup and never escaped, which is why encryptedNotes writes
 * "&amp;" by hand. Nothing is kept between calls.
 */
#include "content/HowToGuide.h"

#include "content/RichText.h"

#include <initializer_list>

namespace {

// Every guide shares one style sheet: lists, titles and step headings at the
// base size, step bodies one point below it.
QString guideDocument(int size, const QString& body)
{
    // The answer size is derived from the base size by subtracting one point. For a base size of
    // 10, lists, plain paragraphs and step headings come out at 10pt and answers at 9pt. The int
    // is converted to double here, so pointSize writes whole numbers with no decimals.
    return richtext::fullDocument(richtext::stepStyleSheet(size, size, size - 1), body);
}

// Bold paragraph at the top of a guide (the title, and the role of the two exchange guides).
QString boldParagraph(const QString& text)
{
    // The weight is set on an inner span, not on the paragraph. The paragraph therefore keeps the
    // plain rule of the style sheet (base size, no margins or indent), and only its text turns
    // bold, at the same weight of 600 that the question rule uses.
    return QStringLiteral("<p><span style=\" font-weight:600;\">") + text + QStringLiteral("</span></p>\n");
}

// A paragraph with no class, so only the p rule applies: base size and no indent. Its argument is
// markup, so callers may pass tags, as encryptedNotes does with <i><b>.
QString plainParagraph(const QString& html)
{
    return QStringLiteral("<p>") + html + QStringLiteral("</p>\n");
}

// A line break opening a paragraph: one empty line above it. (A break standing
// alone between paragraphs would make a block of its own, two lines high.)
QString emptyLine()
{
    // This gives the same markup as lineBreak. It is a separate function because it is only ever
    // placed first inside a paragraph's content, where it adds one empty line within that block.
    return QStringLiteral("<br />");
}

// An underlined bold sub-heading with an empty line above it.
QString subHeading(const QString& text)
{
    // The break comes before the span and inside the same paragraph, so the gap above the heading
    // belongs to this block. The paragraph has no class and stays at base size; bold and underline
    // come only from the span.
    return QStringLiteral("<p>") + emptyLine()
        + QStringLiteral("<span style=\" font-weight:600; text-decoration: underline;\">") + text
        + QStringLiteral("</span></p>\n");
}

// A bulleted list of steps. No white space between the tags: lists and their
// items keep white space (pre-wrap), so any would show as stray blanks.
QString stepList(std::initializer_list<QString> steps)
{
    QString list = QStringLiteral("<ul>");
    // Items are appended directly, one after another, with no separator, which keeps the
    // no-white-space rule above. An empty initializer list still gives an empty <ul></ul>.
    for (const QString& item : steps) {
        list += item;
    }
    return list + QStringLiteral("</ul>\n");
}

// The heading paragraph takes the question class: bold, at the question size, with 12px above it.
// The body is placed after it inside the same <li>, so the answers belong to that bullet. With the
// default empty body the item holds only its heading, but every step in this file passes a body.
QString step(const QString& heading, const QString& body = QString())
{
    return QStringLiteral("<li><p class=\"question\">") + heading + QStringLiteral("</p>") + body
        + QStringLiteral("</li>");
}

QString answer(const QString& html)
{
    // The answer class sets the answer size and 5px above the paragraph, indents the block one
    // level, and indents the first line by a further 12pt.
    return QStringLiteral("<p class=\"answer\">") + html + QStringLiteral("</p>");
}

QString noteAnswer(const QString& html)
{
    // The inline colour overrides only the colour. Size, margin and indents still come from the
    // answer rule, so notes line up with the ordinary answers around them.
    return QStringLiteral("<p class=\"answer\" style=\" color:#f9faca;\">") + html + QStringLiteral("</p>");
}

// Elements inside a heading or a step body carry the paragraph's class as well:
// Qt hands a child element the size and weight of its paragraph's type rule
// rather than of its class rule, so without it a bold instruction would come out
// at the heading size and a word in a heading would lose its weight.
QString bold(const QString& text)
{
    return QStringLiteral("<b class=\"answer\">") + text + QStringLiteral("</b>");
}

QString italic(const QString& text)
{
    // Used for emphasis and for the error hints in exchangePasswordSender. It is always placed
    // inside an answer paragraph, so it carries the answer class for the reason given above.
    return QStringLiteral("<i class=\"answer\">") + text + QStringLiteral("</i>");
}

// An instruction that quotes the program's own labels: italic, no outer quotation marks.
QString quotedInstruction(const QString& text)
{
    // Italic outside and bold inside, the same order that boldNote uses, so the text keeps its
    // bold weight while also being italic.
    return QStringLiteral("<i class=\"answer\"><b class=\"answer\">") + text + QStringLiteral("</b></i>");
}

QString note(const QString& text)
{
    // Note colour on an italic element that carries the answer class, so the note keeps the answer
    // size inside an answer paragraph. genKeyPair and the receiver guide wrap it in answer() for
    // notes that stand as their own paragraph.
    return QStringLiteral("<i class=\"answer\" style=\" color:#f9faca;\">") + text + QStringLiteral("</i>");
}

// A note-coloured word inside a bold instruction: the bold element goes inside
// the italic one, since an element nested in <b> takes the paragraph's normal weight.
QString boldNote(const QString& text)
{
    return QStringLiteral("<i class=\"answer\" style=\" color:#f9faca;\"><b class=\"answer\">") + text
        + QStringLiteral("</b></i>");
}

QString headingNote(const QString& text)
{
    // This one carries the question class instead of answer because it goes inside a step heading.
    // There it keeps the heading's size and weight while changing the colour, as with the word
    // "public" in the receiver guide's heading about sending your public key.
    return QStringLiteral("<i class=\"question\" style=\" color:#f9faca;\">") + text + QStringLiteral("</i>");
}

// A break inside an answer paragraph: it starts a new line in the same block, with the same
// indent. In sendMessage it separates the bold instruction from the plain text and the note that
// follow it.
const QString lineBreak = QStringLiteral("<br />");

QString readyToEncrypt()
{
    // The closing list item shared by both password-exchange guides. Its note refers to the
    // message guide by its title, so that title and this text must change together.
    return step(QStringLiteral("You are now ready to encrypt messages that only your communication partner can read"),
        noteAnswer(bold(QStringLiteral("Note:"))
            + QStringLiteral(" To send your first message, follow \"How To: Send Encrypted Messages\" in this "
                             "guide.")));
}

QString exchangeSteps1()
{
    // The first step shared by both exchange guides. It is numbered in digits, like the other
    // steps in those guides; sendMessage spells its step numbers as words instead.
    return step(QStringLiteral("Step 1"),
        answer(bold(QStringLiteral("You and your partner both need to be running Sealwise on your computers."))));
}

} // namespace

QString howToGuide::sendMessage(int size) const
{
    // A single title paragraph followed by one list: five numbered steps, then a last item whose
    // heading is a statement rather than a number. Step Two joins its bold instruction, plain text
    // and note inside one answer paragraph with lineBreak. Step Three puts its note in a separate
    // answer paragraph.
    const QString body = boldParagraph(QStringLiteral("How to Send Encrypted Messages"))
        + stepList({
            step(QStringLiteral("Step One"),
                answer(bold(QStringLiteral("You and the person you are communicating with both need to be running "
                                           "Sealwise on your computers.")))),
            step(QStringLiteral("Step Two"),
                answer(bold(QStringLiteral("You and your partner need to agree on a secure password")) + lineBreak
                    + QStringLiteral("The password can be up to 117 characters and should be at least 30 characters")
                    + lineBreak
                    + note(QStringLiteral("Not agreed on one yet? \"How to : Securely Exchange a Password\" in this "
                                          "guide shows how to share it safely.")))),
            step(QStringLiteral("Step Three"),
                answer(quotedInstruction(QStringLiteral("On the \"Messages\" Tab, type or paste your password into "
                                                        "the \"Password\" text field")))
                    + answer(note(QStringLiteral("Sealwise uses whatever password is in this field to encrypt and "
                                                 "decrypt the message in the text box.")))),
            step(QStringLiteral("Step Four"),
                answer(bold(QStringLiteral("Type your message into the text field, and press the Encrypt button")))),
            step(QStringLiteral("Step Five"),
                answer(bold(QStringLiteral("Copy the encrypted text and paste it into your email, chat, social media, "
                                           "or whatever software you are using to communicate with your partner")))),
            step(QStringLiteral("Use Any Third Party Software"),
                answer(QStringLiteral("This software does not transmit any data or open any ports. Your messages "
                                      "are encrypted and decrypted here, on your own computer, and you copy them "
                                      "into whatever communication software you like. Your service provider and "
                                      "any other eavesdropper only ever see encrypted data."))),
        });
    return guideDocument(size, body);
}

QString howToGuide::exchangePasswordSender(int size) const
{
    // Two bold paragraphs, the guide title and then the reader's role, followed by one list: the
    // shared first step, Steps 2 to 6, and the shared closing step. In Step 2, bold, boldNote and
    // bold are joined so that the word "public" is coloured but stays bold. The error hints in
    // Step 3 are italic text inside noteAnswer paragraphs.
    const QString body = boldParagraph(QStringLiteral("How to Securely Exchange a Password"))
        + boldParagraph(QStringLiteral("When you are the Sender:"))
        + stepList({
            exchangeSteps1(),
            step(QStringLiteral("Step 2"),
                answer(bold(QStringLiteral("You need to get your partner's ")) + boldNote(QStringLiteral("public"))
                    + bold(QStringLiteral(" key.")))
                    + answer(QStringLiteral("Your partner can share the public key over any channel you usually use: "
                                            "e-mail, chat, social media or a website. It does not matter if others "
                                            "see it. Copy it to the clipboard with Ctrl + C, or save it as a "
                                            "file."))),
            step(QStringLiteral("Step 3"),
                answer(bold(QStringLiteral("Load your Partner's Public Key")))
                    + answer(QStringLiteral("Put your partner's public key into the bottom text box of the \"Load Key "
                                            "Pairs\" tab."))
                    + noteAnswer(QStringLiteral("Paste it from the clipboard with Ctrl + V, or press the Select "
                                                "button next to the box to import a key file into it."))
                    + noteAnswer(QStringLiteral("The private key box (the top one) may stay empty: as the sender you "
                                                "only encrypt, and only the recipient can decrypt."))
                    + answer(bold(QStringLiteral("Once the Public Key appears in the box, click on the Load Keys "
                                                 "button.")))
                    + noteAnswer(italic(QStringLiteral("What to do if you get an error :")))
                    + noteAnswer(italic(QStringLiteral("An error on Load Keys means the key is not in the right "
                                                       "format.")))
                    + noteAnswer(italic(QStringLiteral("A public key starts with the line -----BEGIN PUBLIC "
                                                       "KEY----- or with ssh-rsa.")))
                    + noteAnswer(italic(QStringLiteral("Key files end in .txt, .PUB or .PEM. Open one in a text "
                                                       "editor such as Notepad to check its first line.")))
                    + noteAnswer(italic(QStringLiteral("Otherwise copy the key again, or ask your partner for a new "
                                                       "one.")))),
            step(QStringLiteral("Step 4"),
                answer(bold(QStringLiteral("Create a Password")))
                    + answer(QStringLiteral("Go to the \"Password Exchange\" tab and make up a very long password or "
                                            "passphrase. It should be more than 30 characters, but less than 117."))
                    + answer(QStringLiteral("Put it into the top text field of that tab and press the \"Encrypt\" "
                                            "button. The cipher of your password then shows in the second text box; "
                                            "it looks like random characters. The cipher will always be the same "
                                            "size, regardless of how long or short the password is."))),
            step(QStringLiteral("Step 5"),
                answer(bold(QStringLiteral("You need to get the ciper to the person you are trying to communicate "
                                           "with.")))
                    + answer(QStringLiteral("Select all of it, copy it with Ctrl+C, paste it with Ctrl + V into any "
                                            "communication software, and send it."))),
            step(QStringLiteral("Step 6"),
                answer(bold(QStringLiteral("Copy the plain text password into the Messages tab to use it to encrypt "
                                           "messages")))
                    + answer(QStringLiteral("Messages are encrypted with the ")
                        + bold(QStringLiteral("plain-text "
                                              "password"))
                        + QStringLiteral(", not with the cipher. The eye symbol next to the password field reveals "
                                         "it: copy it and paste it into the Password field of the \"Messages\" "
                                         "Tab."))),
            readyToEncrypt(),
        });
    return guideDocument(size, body);
}

QString howToGuide::exchangePasswordReceiver(int size) const
{
    // Built once as bold markup and reused in both optional steps, where noteAnswer places it,
    // bold and note-coloured, before the reason to take that step.
    const QString whenToUse = bold(QStringLiteral("When to use this option:"));
    // The list runs in this order: the shared first step, Step 2, Alternate Step 2, an unnumbered
    // Load Keys step, two headings without numbers, Steps 3 and 4, and the shared closing step.
    // Those two headings are joined from plain strings and headingNote, so only "public" or
    // "private" is coloured inside the bold heading.
    const QString body = boldParagraph(QStringLiteral("How to Securely Exchange a Password"))
        + boldParagraph(QStringLiteral("When you are the Receiver:"))
        + stepList({
            exchangeSteps1(),
            step(QStringLiteral("Step 2"),
                answer(bold(QStringLiteral("(optional) Generate a new Key Pair."))) + noteAnswer(whenToUse)
                    + noteAnswer(QStringLiteral("Skip this step if you already have a key pair."))
                    + noteAnswer(QStringLiteral("You need a public key to share with your partner. \"How To: Generate "
                                                "a New Key Pair\" in this guide has the details."))
                    + answer(QStringLiteral("Open the \"Load Key Pairs\" tab and press Generate New Key Pair. In the "
                                            "new window choose to save the keys as files ")
                        + italic(QStringLiteral("(for more security, load the keys without saving them, and use new "
                                                "keys for every conversation)"))
                        + QStringLiteral(". When saving, choose the folder and a name to append to the key files, "
                                         "choose the options that load the keys, and press Generate."))),
            step(QStringLiteral("Alternate Step 2"),
                answer(bold(QStringLiteral("(optional) Load a Key from a file"))) + noteAnswer(whenToUse)
                    + noteAnswer(QStringLiteral("For a key that you already use with others."))
                    + answer(QStringLiteral("The top and the bottom \"Select\" buttons lead you to your existing key "
                                            "files."))),
            step(QStringLiteral("Load Keys"),
                answer(QStringLiteral("With the key fields filled, press the Load Keys button: Sealwise then uses "
                                      "these keys for the password."))
                    + answer(note(QStringLiteral("As the receiver you only decrypt, so the public key field may stay "
                                                 "empty.")))),
            step(QStringLiteral("Send your partner your ") + headingNote(QStringLiteral("public"))
                    + QStringLiteral(" key"),
                answer(QStringLiteral("Anyone who holds your public key can encrypt a short message that only you can "
                                      "decrypt, so you may send it openly over any channel. It cannot decrypt "
                                      "anything."))),
            step(QStringLiteral("SECURITY WARNING: Keep your ") + headingNote(QStringLiteral("private"))
                    + QStringLiteral(" key safe!"),
                answer(QStringLiteral("Whoever holds your private key and your partner's encrypted password can "
                                      "decrypt the password. Do NOT share your PRIVATE key with anyone. To keep it "
                                      "for a long time, store it as an encrypted note."))),
            step(QStringLiteral("Step 3"),
                answer(bold(QStringLiteral("Receive a copy of the encrypted password")))
                    + answer(QStringLiteral("Your partner sends you the encrypted password (the cipher) by e-mail, "
                                            "text message or a social-media post. Copy it with Ctrl+C, or save it "
                                            "as a file."))
                    + answer(bold(QStringLiteral("Decrypt the Key")))
                    + answer(QStringLiteral("In Sealwise open the \"Password Exchange\" tab, paste the cipher into the "
                                            "large bottom text box of the Receiver section and press Decrypt. The "
                                            "plain-text password then shows in the small bottom text field."))),
            step(QStringLiteral("Step 4"),
                answer(bold(QStringLiteral("Copy the plain text password into the Messages tab to use it to encrypt "
                                           "messages.")))
                    + answer(QStringLiteral("Reveal the plain-text password with the eye button beside the bottom "
                                            "field, copy it, and paste it into the password field of the Messages "
                                            "tab."))),
            readyToEncrypt(),
        });
    return guideDocument(size, body);
}

QString howToGuide::genKeyPair(int size) const
{
    // Unlike the receiver guide, this is plain text with a spaced colon. Step 3 bolds it once with
    // bold(), and its two later uses are left unbolded inside noteAnswer.
    const QString whenToUse = QStringLiteral("When to use this option : ");
    // A title, one plain introductory paragraph at base size, then a single list of five steps.
    // Step 3 carries several answers and notes in order: the optional save checkbox, its reasons
    // and its drawback, the save location, and the optional SSH copy.
    const QString body = boldParagraph(QStringLiteral("How to Generate a New Key Pair"))
        + plainParagraph(QStringLiteral(
            "A key pair lets you and your partner exchange a password over open channels. It consists of a private "
            "key and a corresponding public key: anyone with the public key can encrypt, but only the holder of the "
            "private key can decrypt. The size of a message is limited by the size of the key, so key pairs "
            "(asymmetric encryption) are used for a password, and the password then encrypts the long messages."))
        + stepList({
            step(QStringLiteral("Step 1"), answer(bold(QStringLiteral("Click on the Load Key Pairs tab.")))),
            step(QStringLiteral("Step 2"), answer(bold(QStringLiteral("Click on the Generate Key Pair button")))),
            step(QStringLiteral("Step 3"),
                answer(quotedInstruction(QStringLiteral(
                    "(optional) Click the checkbox next to \"Save my Keys as files on my hard drive.\"")))
                    + noteAnswer(bold(whenToUse))
                    + noteAnswer(QStringLiteral("Saved keys can be used again. Many people keep one key pair and "
                                                "publish its public key on a website or in an e-mail signature."))
                    + noteAnswer(QStringLiteral("Saving also helps when a conversation has long pauses: Anything "
                                                "loaded into the current Sealwise session will be lost when you close "
                                                "the program."))
                    + noteAnswer(QStringLiteral("The drawback is lower security if your computer is stolen or "
                                                "confiscated."))
                    + answer(bold(QStringLiteral("Select a save location and name")))
                    + answer(QStringLiteral("Choose a folder with the Browse button and, in the text box below it, a "
                                            "name to append to the key files."))
                    + answer(bold(QStringLiteral("(optional) Click the checkbox next to Save an SSH Foramt Copy")))
                    + noteAnswer(whenToUse)
                    + noteAnswer(QStringLiteral("Some services require the public key in SSH format. Sealwise itself "
                                                "can use either SSH or PEM format files: the SSH copy is for using "
                                                "the key outside this program."))),
            step(QStringLiteral("Step 4"),
                answer(bold(QStringLiteral("(optional) Check the boxes next to Load Public and Private key into "
                                           "Sealwise Session")))
                    + noteAnswer(whenToUse)
                    + noteAnswer(QStringLiteral("Loading the keys directly saves you finding and loading the key "
                                                "files you have just written."))
                    + answer(QStringLiteral("Tick both check boxes to load both keys."))),
            step(QStringLiteral("Step 5"),
                answer(bold(QStringLiteral("Click on the Generate Keys button.")) + lineBreak
                    + QStringLiteral("Sealwise generates the keys, writes the key files if you chose to save them, "
                                     "and loads the keys into the key text fields if you chose to load them."))
                    + answer(QStringLiteral("WARNING: This process can take several minutes, during which time the "
                                            "program will be unresponsive."))),
        });
    return guideDocument(size, body);
}

QString howToGuide::encryptedNotes(int size) const
{
    // A title, then three plain paragraphs. The second paragraph starts with emptyLine to open a
    // gap inside its own block. Next comes a warning paragraph written directly with an inline
    // colour and no class, so it stays at base size. Two step lists follow, each after its own
    // subHeading. The <b> tags here carry no class because these paragraphs have none either. In
    // the first list, Step 4's "&amp;" is escaped by hand because the text goes in as markup.
    const QString body = boldParagraph(QStringLiteral("How to Create and Store Encrypted Notes"))
        + plainParagraph(QStringLiteral(
            "Most encryption software encrypts a copy of a file that is already on your disk. An unencrypted version "
            "of it existed, and it may be recoverable even after you delete it."))
        + plainParagraph(emptyLine()
            + QStringLiteral("Sealwise encrypts your notes <i><b>before</b></i> they are written, so no "
                             "unencrypted file ever exists."))
        + plainParagraph(QStringLiteral(
            "A note saved as an encrypted file can only be decrypted with the correct password in the password "
            "field. Use it for private notes, to exchange encrypted files, or to keep passwords or keys."))
        + QStringLiteral("<p style=\" color:#f9faca;\">") + emptyLine()
        + QStringLiteral("<b>BE SURE TO REMEMBER THE PASSWORD</b>. Keep it in a "
                         "password vault: without it your note CANNOT be recovered.</p>\n")
        + subHeading(QStringLiteral("To Create and Save an Encrypted File:"))
        + stepList({
            step(QStringLiteral("Step 1"), answer(bold(QStringLiteral("Click on the Encrypted Notes tab.")))),
            step(QStringLiteral("Step 2"),
                answer(bold(QStringLiteral("Put a password in the password text field at the top of the page.")))),
            step(QStringLiteral("Step 3"), answer(bold(QStringLiteral("Type your note in the large text box.")))),
            step(QStringLiteral("Step 4"),
                answer(bold(QStringLiteral("Click on the Encrypt &amp; Save button.")))
                    + answer(QStringLiteral("When prompted, select a save location for your file."))),
        })
        + subHeading(QStringLiteral("To Load an Encrypted File"))
        + stepList({
            step(QStringLiteral("Step 1"),
                answer(bold(QStringLiteral("Click on the Load Encrypted File button and select the file you want to "
                                           "load.")))
                    + answer(QStringLiteral("The encrypted contents of the file fill the text box."))),
            step(QStringLiteral("Step 2"),
                answer(bold(QStringLiteral("Type the password into the password field at the top of the screen")))),
            step(QStringLiteral("Step 3"),
                answer(bold(QStringLiteral("Click on the Decrypt button.")))
                    + answer(QStringLiteral("If the password is correct, the contents of the text box are "
                                            "decrypted."))),
        });
    return guideDocument(size, body);
}
