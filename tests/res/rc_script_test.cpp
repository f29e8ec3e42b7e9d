// The Windows resource script as the resource compiler reads it: written from
// a module, compiled with windres, printed back and compared with the module.
// Texts that a script must escape come back unchanged, and the comparison
// notices each kind of drift between the tables and a compiled program.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "decompiled_resources.h"
#include "platform/resources.h"
#include "platform/window.h"
#include "res/rc_script.h"
#include "resource_comparison.h"

namespace res_test {
namespace {

using platform::resources::ControlClass;
using platform::resources::DialogItem;
using platform::resources::DialogTemplate;
using platform::resources::Module;

// A changeable copy of a module, its texts kept alive beside it.
struct ModuleCopy {
    // Runs parallel to dialogs: items[i] holds the controls of dialogs[i]. The items of a dialog
    // itself are just a view, so a control is changed here and View ties the change back in.
    std::vector<std::vector<DialogItem>> items;
    std::vector<DialogTemplate> dialogs;
    std::vector<platform::resources::StringEntry> strings;
    std::vector<platform::resources::ImageResource> images;
    std::vector<platform::resources::VersionEntry> entries;
    platform::resources::VersionBlock version{};
    // Owns the texts handed out by Keep. A deque leaves its elements in place when it grows at the
    // end, so earlier pointers stay valid, even those to short texts stored inside the string
    // object itself, which a growing vector would move.
    std::deque<std::u16string> texts;

    // Copies the tables but not the texts and picture bytes they point to, so the source module
    // must outlive this object. It also reads through module.version, which must not be null.
    explicit ModuleCopy(const Module& module)
        : dialogs(module.dialogs.begin(), module.dialogs.end()),
          strings(module.strings.begin(), module.strings.end()),
          images(module.images.begin(), module.images.end()),
          entries(module.version->entries.begin(), module.version->entries.end()),
          version(*module.version) {
        for (const DialogTemplate& dialog : dialogs) {
            items.emplace_back(dialog.items.begin(), dialog.items.end());
        }
    }

    // Owns the picture bytes handed out by Keep, since an image holds just a span of them.
    std::deque<QByteArray> pictures;

    const char16_t* Keep(std::u16string text) {
        return texts.emplace_back(std::move(text)).c_str();
    }
    // The span points into the kept array and not into the argument, which may be a temporary such
    // as the result of OnePixelOff.
    std::span<const unsigned char> Keep(const QByteArray& picture) {
        const QByteArray& kept = pictures.emplace_back(picture);
        return {reinterpret_cast<const unsigned char*>(kept.constData()),
                static_cast<size_t>(kept.size())};
    }

    // Rebinds the views just before use: until then the dialogs point to the items of the source
    // module, and a change such as push_back may have moved a vector's storage. The result refers
    // to this object, which must stay alive and unchanged while the result is in use.
    Module View() {
        for (size_t i = 0; i < dialogs.size(); ++i) {
            dialogs[i].items = items[i];
        }
        version.entries = entries;
        return {dialogs, strings, images, &version};
    }
};

// The PNG picture with its top left pixel another colour.
QByteArray OnePixelOff(std::span<const unsigned char> png) {
    QImage image = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
    // The XOR flips red, green and blue and leaves alpha alone: 0xFF102030 becomes 0xFFEFDFCF. The
    // transparency mask of the icon still fits, so the colour alone has to give the change away.
    image.setPixel(0, 0, image.pixel(0, 0) ^ 0x00FFFFFFu);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Writes module's script into folder, compiles it and reads it back.
bool RoundTrip(const Module& module, const std::filesystem::path& folder,
               DecompiledResources& resources, std::string& error) {
    const auto script = folder / "Lumiforge.rc";
    const auto compiled = folder / "resources.res";
    if (!res::rc::WriteScript(module, script)) {
        error = "cannot write " + script.string();
        return false;
    }
    QProcess windres;
    windres.start(QString::fromStdString(Windres()),
                  {QString::fromStdString(script.string()), "-O", "res", "-o",
                   QString::fromStdString(compiled.string())});
    // A compiler that does not start, or that is still running after 60000 ms, fails here just
    // like one with a nonzero exit code.
    if (!windres.waitForFinished(60000) || windres.exitCode() != 0) {
        error =
            "windres cannot compile the script: " + windres.readAllStandardError().toStdString();
        return false;
    }
    return Decompile(Windres(), compiled.string(), resources, error);
}

// Joins the five comparisons into one list, so an empty result means that they all agree. The
// manifest is checked without the module, which has no table for it.
Differences AllDifferences(const Module& module, const DecompiledResources& resources) {
    Differences all;
    for (const auto& part :
         {DialogDifferences(module, resources), StringDifferences(module, resources),
          VersionDifferences(module, resources), PictureDifferences(module, resources),
          ManifestDifferences(resources)}) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Gives each test a folder of its own: gtest builds a new fixture per test, and QTemporaryDir
// removes its folder when it is destroyed.
class RcScriptTest : public testing::Test {
  protected:
    void SetUp() override {
        // Windres() has to give the path of a file; a bare command name is not looked up in the
        // search path. A skip or a fatal failure in SetUp keeps the test body from running.
        if (!std::filesystem::is_regular_file(Windres())) {
            GTEST_SKIP() << "no resource compiler at '" << Windres()
                         << "': install mingw-w64's binutils or set LUMIFORGE_WINDRES";
        }
        ASSERT_TRUE(folder_.isValid());
    }

    std::filesystem::path Folder() const { return folder_.path().toStdString(); }

    QTemporaryDir folder_;
};

TEST_F(RcScriptTest, TheModulesScriptCompilesToTheModulesResources) {
    DecompiledResources resources;
    std::string error;
    ASSERT_TRUE(RoundTrip(platform::resources::ExecutableModule(), Folder(), resources, error))
        << error;
    // Comparing with an empty list, rather than asking whether it is empty, lets gtest print the
    // differing lines on failure.
    EXPECT_EQ(AllDifferences(platform::resources::ExecutableModule(), resources), Differences{});
}

TEST_F(RcScriptTest, TextsThatNeedEscapingComeBackUnchanged) {
    const std::u16string tricky[] = {
        u"say \"hi\" \"\"",                   // quotes, also doubled
        u"C:\\path\\",                        // backslashes, one at the very end
        u"tab\there\r\nnext\a",               // control characters
        u"\u5173A\u4E8EF0 Lumiforge(&A)...",  // hex digits right after non-ASCII
        u"\U0001F4A1 lamp",                   // a pair of surrogates
        u" blank at both ends ",              // blanks kept
        u"",                                  // nothing at all
        u"/* not a comment */ // nor this",
    };
    ModuleCopy copy(platform::resources::ExecutableModule());
    size_t next = 0;
    // The counter is shared by captions, controls, strings and version values, so the eight texts
    // go round in turn: the ninth call gives the first text again.
    auto text = [&] { return copy.Keep(tricky[next++ % std::size(tricky)]); };
    for (size_t d = 0; d < copy.dialogs.size(); ++d) {
        copy.dialogs[d].caption = text();
        for (DialogItem& item : copy.items[d]) {
            // A control with a picture keeps its text, because the comparison looks at its picture
            // number instead.
            item.text = item.imageId == 0 ? text() : item.text;
        }
    }
    // A string table cannot hold an empty string: that is one that is absent.
    for (auto& entry : copy.strings) {
        entry.text = text();
        // One more call is enough, as no two empty texts are neighbours: after u"" at index 6
        // comes the comment-like text at index 7.
        entry.text = *entry.text ? entry.text : text();
    }
    for (auto& entry : copy.entries) {
        entry.value = text();
    }
    // Taken after the last change; the script is written from the same view that the result is
    // then compared with.
    const Module module = copy.View();
    DecompiledResources resources;
    std::string error;
    ASSERT_TRUE(RoundTrip(module, Folder(), resources, error)) << error;
    EXPECT_EQ(AllDifferences(module, resources), Differences{});
}

// One deliberate change to the module, with the comparison that has to report it; what names the
// case in a failure message.
struct Drift {
    const char* what;
    std::function<void(ModuleCopy&)> change;
    std::function<Differences(const Module&, const DecompiledResources&)> compare;
};

// The program is compiled once from the unchanged module, and each drift then alters the module's
// side. TheModulesScriptCompilesToTheModulesResources checks that the unaltered pair shows no
// differences, so a difference here comes from the drift.
TEST_F(RcScriptTest, TheComparisonNoticesEachKindOfDrift) {
    DecompiledResources resources;
    std::string error;
    ASSERT_TRUE(RoundTrip(platform::resources::ExecutableModule(), Folder(), resources, error))
        << error;
    const Drift drifts[] = {
        {"a control moved", [](ModuleCopy& m) { m.items[0][3].x += 1; }, DialogDifferences},
        {"a control resized", [](ModuleCopy& m) { m.items[1][3].cy -= 1; }, DialogDifferences},
        {"a control's style", [](ModuleCopy& m) { m.items[0][17].style ^= WS_TABSTOP; },
         DialogDifferences},
        {"a control's class",
         [](ModuleCopy& m) { m.items[0][17].controlClass = ControlClass::kEdit; },
         DialogDifferences},
        {"a control's identifier", [](ModuleCopy& m) { m.items[0][4].id = 1004; },
         DialogDifferences},
        {"a control's text", [](ModuleCopy& m) { m.items[0][0].text = u"UART"; },
         DialogDifferences},
        {"a picture control's picture", [](ModuleCopy& m) { m.items[0].back().imageId = 133; },
         DialogDifferences},
        {"two controls swapped", [](ModuleCopy& m) { std::swap(m.items[0][4], m.items[0][5]); },
         DialogDifferences},
        {"a control more", [](ModuleCopy& m) { m.items[1].push_back(m.items[1].back()); },
         DialogDifferences},
        {"a dialog's caption",
         [](ModuleCopy& m) { m.dialogs[0].caption = u"Tarvesk UV Lumiforge"; }, DialogDifferences},
        {"a dialog's style", [](ModuleCopy& m) { m.dialogs[1].style ^= WS_VISIBLE; },
         DialogDifferences},
        {"a dialog's extended style", [](ModuleCopy& m) { m.dialogs[0].exStyle = 0; },
         DialogDifferences},
        {"a dialog's size", [](ModuleCopy& m) { m.dialogs[0].cx += 1; }, DialogDifferences},
        {"a dialog's font", [](ModuleCopy& m) { m.dialogs[1].font.weight = 700; },
         DialogDifferences},
        {"a dialog's identifier", [](ModuleCopy& m) { m.dialogs[1].id = 101; }, DialogDifferences},
        {"a string in one language", [](ModuleCopy& m) { m.strings.back().text = u"\u4E32\u53E3"; },
         StringDifferences},
        {"a string's language",
         [](ModuleCopy& m) { m.strings.front().language = kLangChineseSimplified + 1; },
         StringDifferences},
        {"a string fewer", [](ModuleCopy& m) { m.strings.pop_back(); }, StringDifferences},
        {"a version entry's value", [](ModuleCopy& m) { m.entries[0].value = u"Tarvesk Ltd"; },
         VersionDifferences},
        {"a version entry fewer", [](ModuleCopy& m) { m.entries.pop_back(); }, VersionDifferences},
        {"the file version", [](ModuleCopy& m) { m.version.fileVersion[3] = 1; },
         VersionDifferences},
        {"the product version", [](ModuleCopy& m) { m.version.productVersion[0] = 2; },
         VersionDifferences},
        {"one pixel of the icon",
         [](ModuleCopy& m) { m.images[0].bytes = m.Keep(OnePixelOff(m.images[0].bytes)); },
         PictureDifferences},
        {"the logo's bytes",
         [](ModuleCopy& m) {
             // Shortens the view by one byte without touching the picture, so the lengths no
             // longer match.
             m.images[1].bytes = m.images[1].bytes.first(m.images[1].bytes.size() - 1);
         },
         PictureDifferences},
    };
    for (const Drift& drift : drifts) {
        // A fresh copy per drift keeps the changes from adding up, and it outlives the view passed
        // to compare.
        ModuleCopy copy(platform::resources::ExecutableModule());
        drift.change(copy);
        EXPECT_NE(drift.compare(copy.View(), resources), Differences{}) << drift.what;
    }
}

// Stands outside the fixture because it runs no resource compiler, so it is not skipped where
// windres is absent.
TEST(RcScriptWriteTest, WhatCannotBeWrittenIsReported) {
    const unsigned char notAPicture[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_EQ(res::rc::IconFile(notAPicture), "");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A regular file stands where the path needs a folder, so "win32" cannot be created below it.
    // The temporary stream closes the file at the end of its statement, before WriteScript runs.
    const auto file = std::filesystem::path(folder.path().toStdString()) / "a-file";
    std::ofstream(file) << "not a folder";
    EXPECT_FALSE(res::rc::WriteScript(platform::resources::ExecutableModule(),
                                      file / "win32" / "Lumiforge.rc"));
}

}  // namespace
}  // namespace res_test
