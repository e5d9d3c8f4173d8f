/*
 * Follows a notification from the page's record to the request given to the notifier: title,
 * application id and sound are settled, the toast XML is written, and it is read back into a
 * NotifyRequest. Writer and reader are tested alone and then joined, so a change to the document's
 * form on one side shows up on the other. The last tests run whole jobs against a notifier made of
 * a lambda, so nothing is shown on a desktop.
 */
#include "notification/toast.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "notification/toast_job.hpp"
#include "notification/toast_request.hpp"
#include "platform/notify_request.hpp"

namespace zunelo::notification {
namespace {

using Sound = platform::NotifyRequest::Sound;

// What an absent or unknown sound turns into. Silence has to be written out, because a document
// without an audio element means the default sound.
const std::string kSilent = R"(<audio silent="true" />)";

// Escapes title and body itself, because toast_document places its texts as they are given. Tests
// of the reader's own strictness call toast_document directly to get past this step.
std::string document_for(std::string_view title, std::string_view body,
                         const std::optional<std::string>& sound,
                         std::uint32_t windows_major = kReportedWindowsMajor) {
  return toast_document(template_name(windows_major), escape_xml(title), escape_xml(body),
                        audio_part(sound));
}

TEST(ToastTest, SettlesTheTitle) {
  const std::optional<std::string> none;
  EXPECT_EQ(settle_title(std::string("Hi"), std::string("Zunelo")), "Hi");
  EXPECT_EQ(settle_title(std::string(""), std::string("Zunelo")), "");  // empty is present
  EXPECT_EQ(settle_title(none, std::string("Zunelo")), "Zunelo");
  // With neither a title nor a product name the result is an empty string, not an error.
  EXPECT_EQ(settle_title(none, none), "");
}

TEST(ToastTest, DevelopmentFoldersUsePowerShellsAumid) {
  const std::string ps(kPowerShellAumid);
  // Pins the constant's length, so that a character lost or added in an edit is noticed.
  ASSERT_EQ(ps.size(), 76u);
  // The folder has to end in exactly /target/debug or /target/release, case included. A trailing
  // slash, a deeper folder or a backslash breaks the match. So does mytarget, since the slash
  // before target is part of the ending, and for the same reason the relative target/debug does
  // not count.
  const std::pair<std::string, std::string> cases[] = {
      {"/home/me/zunelo/target/debug", ps},
      {"/home/me/zunelo/target/release", ps},
      {"/target/debug", ps},
      {"/a b/é/target/release", ps},
      {"/home/me/zunelo/TARGET/DEBUG", "com.varten.app"},
      {"/home/me/zunelo/target/Debug", "com.varten.app"},
      {"/home/me/zunelo/target/debug/", "com.varten.app"},
      {"/home/me/zunelo/target/debug/bin", "com.varten.app"},
      {"/home/me/zunelo/target/debugger", "com.varten.app"},
      {"/home/me/zunelo/mytarget/debug", "com.varten.app"},
      {"/home/me/zunelo/target\\debug", "com.varten.app"},
      {"target/debug", "com.varten.app"},
      {"/home/me/zunelo/target/profiling", "com.varten.app"},
      {"/usr/bin", "com.varten.app"},
      {"/", "com.varten.app"},
  };
  for (const auto& [dir, aumid] : cases) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(choose_aumid(dir, "com.varten.app"), aumid);
  }
}

TEST(ToastTest, PreparesTheJobFromTheExecutablesFolder) {
  NotificationData record;
  record.title = "Hi";
  record.body = "B";
  record.sound = "Mail";
  // The program's own name is cut off first: /src/zunelo/target/release/zunelo gives
  // /src/zunelo/target/release, a development folder, so the given identifier is replaced.
  auto job = prepare_toast(record, "com.varten.app", std::string("Zunelo"),
                           std::string("/src/zunelo/target/release/zunelo"));
  ASSERT_TRUE(job) << job.error().message;
  EXPECT_EQ(*job, (ToastJob{std::string(kPowerShellAumid), "Hi", "B", "Mail"}));

  // An empty record takes the product name as its title and an empty body, while the sound stays
  // absent so that a later step can turn it into silence.
  NotificationData bare;
  auto installed =
      prepare_toast(bare, "com.varten.app", std::string("Zunelo"), std::string("/usr/bin/zunelo"));
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(*installed, (ToastJob{"com.varten.app", "Zunelo", "", std::nullopt}));

  // When the path of the executable could not be read, its error is passed on with the message
  // unchanged.
  auto unreadable =
      prepare_toast(record, "com.varten.app", std::nullopt, Error{"No such file or directory"});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message, "No such file or directory");

  // A bare file name has no parent folder, so there is nothing to compare and the job is refused.
  auto parentless = prepare_toast(record, "com.varten.app", std::nullopt, std::string("zunelo"));
  ASSERT_FALSE(parentless);
  EXPECT_EQ(parentless.error().message, "failed to get exe directory");
}

TEST(ToastTest, MapsSoundsToTheAudioPart) {
  // Names must match whole and in the right case. Alarm and Call sounds sit under Looping, the
  // others directly under Notification. Alarm and Alarm10 are known, but Alarm1 and Alarm11 are
  // not. A name holding a quote matches nothing and becomes silence, so its text does not reach
  // the src attribute.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, kSilent},
      {"Default", ""},
      {"Mail", R"(<audio src="ms-winsoundevent:Notification.Mail" />)"},
      {"IM", R"(<audio src="ms-winsoundevent:Notification.IM" />)"},
      {"Reminder", R"(<audio src="ms-winsoundevent:Notification.Reminder" />)"},
      {"SMS", R"(<audio src="ms-winsoundevent:Notification.SMS" />)"},
      {"Alarm", R"(<audio src="ms-winsoundevent:Notification.Looping.Alarm" />)"},
      {"Alarm10", R"(<audio src="ms-winsoundevent:Notification.Looping.Alarm10" />)"},
      {"Call7", R"(<audio src="ms-winsoundevent:Notification.Looping.Call7" />)"},
      {"mail", kSilent},
      {"default", kSilent},
      {"Beep", kSilent},
      {"Alarm1", kSilent},
      {"Alarm11", kSilent},
      {"Mail ", kSilent},
      {"", kSilent},
      {"Mail\" onload=\"x", kSilent},
  };
  for (const auto& [sound, audio] : cases) {
    SCOPED_TRACE(sound.value_or("(absent)"));
    EXPECT_EQ(audio_part(sound), audio);
  }
}

// The five markup characters are escaped; what an XML document cannot hold at all becomes
// U+FFFD, so that the document still loads.
TEST(ToastTest, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  // U+FFFD as its three UTF-8 bytes.
  const std::string fffd = "\xEF\xBF\xBD";
  // Ampersands are escaped without looking at what follows, so "&amp;" becomes "&amp;amp;". DEL,
  // U+0085 and U+10FFFF are legal in XML and stay. U+FFFE is well-formed UTF-8, so its three bytes
  // give one replacement, whereas malformed input gives one per byte: the overlong pair and the
  // three surrogate bytes make five. The string with a NUL needs its length given, or it would end
  // at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"Tom's A&B", "Tom&apos;s A&amp;B"},
      {"a<b>c", "a&lt;b&gt;c"},
      {R"(say "hi")", "say &quot;hi&quot;"},
      {"</script><!--", "&lt;/script&gt;&lt;!--"},
      {"&amp;", "&amp;amp;"},
      {"back\\slash\n\ttab\rcr\x7F\xC2\x85", "back\\slash\n\ttab\rcr\x7F\xC2\x85"},
      {"\u2028\u2029é😀\xF4\x8F\xBF\xBF", "\u2028\u2029é😀\xF4\x8F\xBF\xBF"},
      {"a\x01z\x1b\x1f", "a" + fffd + "z" + fffd + fffd},
      {std::string("nul\0l", 5), "nul" + fffd + "l"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF<", fffd + fffd + "&lt;"},  // U+FFFE, U+FFFF
      {"bad \xff utf8", "bad " + fffd + " utf8"},
      {"\xC0\xAF\xED\xA0\x80", fffd + fffd + fffd + fffd + fffd},  // overlong, surrogate
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(escape_xml(text), escaped);
    // Comparing strings does not prove that the result loads, so each text also goes through the
    // reader, as title and as body.
    auto request = notify_request_from_document(document_for(text, text, std::nullopt), "a");
    ASSERT_TRUE(request) << request.error().message;
  }
}

// Whitespace is part of the expected text, including the lines that hold only indentation. The
// title goes into text 1 and the body into text 3, while text 2 stays empty. With the Default
// sound the audio line keeps its indentation and nothing else.
TEST(ToastTest, WritesTheDocumentByteForByte) {
  EXPECT_EQ(document_for("Hi", "B", std::nullopt),
            "<toast duration=\"short\" >\n"
            "                <visual>\n"
            "                    <binding template=\"ToastGeneric\">\n"
            "                        \n"
            "                        <text id=\"1\">Hi</text><text id=\"2\"></text>"
            "<text id=\"3\">B</text>\n"
            "                        \n"
            "                    </binding>\n"
            "                </visual>\n"
            "                <audio silent=\"true\" />\n"
            "                \n"
            "            </toast>");
  // Before Windows 7 the legacy template; only the template name changes.
  EXPECT_EQ(document_for("Tom's A&B", "1 < 2", std::string("Default"), 6),
            "<toast duration=\"short\" >\n"
            "                <visual>\n"
            "                    <binding template=\"ToastText04\">\n"
            "                        \n"
            "                        <text id=\"1\">Tom&apos;s A&amp;B</text><text id=\"2\"></text>"
            "<text id=\"3\">1 &lt; 2</text>\n"
            "                        \n"
            "                    </binding>\n"
            "                </visual>\n"
            "                \n"
            "                \n"
            "            </toast>");
  // 7 is the lowest major version that gets ToastGeneric; the document above, made for 6, has
  // ToastText04.
  EXPECT_EQ(template_name(7), "ToastGeneric");
  EXPECT_EQ(template_name(10), "ToastGeneric");
  EXPECT_EQ(template_name(kReportedWindowsMajor), "ToastGeneric");

  // Empty texts keep their elements, so the ids do not shift.
  auto mail = document_for("", "", std::string("Mail"));
  EXPECT_NE(mail.find("<text id=\"1\"></text><text id=\"2\"></text><text id=\"3\"></text>"),
            std::string::npos);
  EXPECT_NE(
      mail.find("</visual>\n                <audio src=\"ms-winsoundevent:Notification.Mail\" "
                "/>\n                \n            </toast>"),
      std::string::npos);
}

// What the writer escapes, the reader must restore exactly, including line breaks, tabs and the
// spaces at either end.
TEST(ToastRequestTest, ReadsBackWhatWasTypedUnderTheDesktopEntry) {
  const std::string texts[] = {
      "Tom's A&B",        "1 < 2 > 0", R"(say "hi" \ back)",
      "</script>",        "&amp;",     "\u2028\u2029 é 😀",
      "line\nbreak\ttab", "",          " spaced ",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // The added "!" makes the body differ from the title, so swapping the two would be noticed. It
    // also covers an empty title next to a body that is not empty.
    auto request = notify_request_from_document(document_for(text, text + "!", std::nullopt),
                                                "com.varten.app");
    ASSERT_TRUE(request) << request.error().message;
    EXPECT_EQ(request->summary, text);
    EXPECT_EQ(request->body, text + "!");
    EXPECT_EQ(request->desktop_entry, "com.varten.app");
  }
}

TEST(ToastRequestTest, RejectsWhatXmlDoesNotAllow) {
  // Texts placed unescaped: the reader is strict on its own.
  const std::string audio = audio_part(std::nullopt);
  // Each text is tried as the title and then as the body, with the other left empty, so that it
  // alone can cause the refusal. "a<b" holds only legal characters but opens a tag that does not
  // fit the elements around it.
  for (const std::string& text :
       std::vector<std::string>{"a\x01z", std::string("nul\0l", 5), "\x1f", "bad \xff utf8",
                                "\xed\xa0\x80", "\xef\xbf\xbe", "a<b"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(
        notify_request_from_document(toast_document(template_name(10), text, "", audio), "a"));
    EXPECT_FALSE(
        notify_request_from_document(toast_document(template_name(10), "", text, audio), "a"));
  }
  EXPECT_FALSE(notify_request_from_document("", "a"));
  EXPECT_FALSE(notify_request_from_document("<toast>", "a"));
  // Well-formed XML, refused because its root element is not toast.
  EXPECT_FALSE(notify_request_from_document("<other/>", "a"));
  // External entities are neither fetched nor expanded.
  auto external = notify_request_from_document(
      R"(<?xml version="1.0"?><!DOCTYPE toast [<!ENTITY x SYSTEM "file:///etc/hostname">]>)"
      R"(<toast><visual><binding><text id="1">&x;</text></binding></visual></toast>)",
      "a");
  // Refusing the document and reading it with the entity left empty are both accepted. What must
  // not happen is that the entity's content turns up in the summary.
  if (external) {
    EXPECT_EQ(external->summary, "");
  }
}

TEST(ToastRequestTest, TurnsTheAudioElementIntoSoundHints) {
  struct Case {
    std::optional<std::string> sound;
    Sound kind;
    std::string name;
  };
  // Sounds pass through two mappings, name to audio element and element to hint. Beep and mail are
  // already silence after the first. Default writes no element and is read as the default sound.
  // Several toast sounds share one desktop name: IM and SMS do, and the number after Alarm or Call
  // makes no difference.
  const Case cases[] = {
      {std::nullopt, Sound::Silent, ""},
      {"Beep", Sound::Silent, ""},
      {"mail", Sound::Silent, ""},
      {"Default", Sound::Default, ""},
      {"Mail", Sound::Named, "message-new-email"},
      {"IM", Sound::Named, "message-new-instant"},
      {"SMS", Sound::Named, "message-new-instant"},
      {"Reminder", Sound::Named, "bell"},
      {"Alarm", Sound::Named, "alarm-clock-elapsed"},
      {"Alarm10", Sound::Named, "alarm-clock-elapsed"},
      {"Call", Sound::Named, "phone-incoming-call"},
      {"Call2", Sound::Named, "phone-incoming-call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sound.value_or("(absent)"));
    auto request = notify_request_from_document(document_for("t", "b", c.sound), "a");
    ASSERT_TRUE(request) << request.error().message;
    EXPECT_EQ(request->sound, c.kind);
    EXPECT_EQ(request->sound_name, c.name);
  }
  // Numbers outside the known range get an empty name instead of falling back to the plain Alarm
  // or Call sound.
  EXPECT_EQ(xdg_sound_name("Alarm1"), "");
  EXPECT_EQ(xdg_sound_name("Call11"), "");
}

TEST(ToastJobTest, NotifiesOnceWithTheDocumentsContent) {
  std::vector<platform::NotifyRequest> sent;
  auto notifier = [&](const platform::NotifyRequest& r) -> Result<std::uint32_t> {
    sent.push_back(r);
    // The request is stored before the id is worked out, so the first call returns 40 + 1 = 41.
    // The job must hand back this very number.
    return static_cast<std::uint32_t>(40 + sent.size());
  };
  // The server's id comes back to whoever ran the job.
  const auto shown = run_toast_job({"com.varten.app", "Tom's A&B", "x < y", "Mail"}, notifier);
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_EQ(*shown, 41u);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].desktop_entry, "com.varten.app");
  // The text arrives as it was typed: the escaping needed for the document has been undone by the
  // reader.
  EXPECT_EQ(sent[0].summary, "Tom's A&B");
  EXPECT_EQ(sent[0].body, "x < y");
  EXPECT_EQ(sent[0].sound, Sound::Named);
  EXPECT_EQ(sent[0].sound_name, "message-new-email");

  // Characters XML cannot hold are shown as U+FFFD, not dropped with the whole notification.
  (void)run_toast_job({"com.varten.app", "a\x01", "\x01!", std::nullopt}, notifier);
  // One more request for the second job, so each run notifies once.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].summary, "a\xEF\xBF\xBD");
  EXPECT_EQ(sent[1].body, "\xEF\xBF\xBD!");
}

TEST(ToastJobTest, PausesAfterANotifyAttemptEvenWhenItFails) {
  int calls = 0;
  // Taken before the job starts, so the pause falls inside the measured time. A steady clock is
  // not moved by changes to the system time.
  auto start = std::chrono::steady_clock::now();
  const auto failed = run_toast_job({"a", "t", "b", std::nullopt},
                                    [&](const platform::NotifyRequest&) -> Result<std::uint32_t> {
                                      ++calls;
                                      return fail("no notification server");
                                    });
  // A failed attempt is not repeated.
  EXPECT_EQ(calls, 1);
  // The notifier returns at once, so the time has to come from the pause. Only a lower bound is
  // checked, because a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
  // Whoever ran the job hears of the failure, which the page's object turns into "error".
  ASSERT_FALSE(failed);
  // The notifier's message reaches the caller unchanged.
  EXPECT_EQ(failed.error().message, "no notification server");
  EXPECT_FALSE(run_toast_job({"a", "t", "b", std::nullopt}, Notifier{}));  // nothing to show it
}

}  // namespace
}  // namespace zunelo::notification
