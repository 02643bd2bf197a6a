// Country information from the host locale, the environment (COMSPEC, the
// program's own path, the environment block), date, time and Ctrl-Break.

#include <cstdlib>
#include <optional>
#include <string>

#include "pc/dos/Country.h"
#include "tests/pc_dos/DosFixture.h"

namespace pc_dos_test {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The old value is copied at once, because the pointer from getenv may not survive the change
    // that follows. A null value removes the variable. Only the pointer to the name is kept, so
    // the name must outlive the object; the tests pass literals.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An unset variable and an empty one are told apart, so a variable that did not exist is
        // removed again and not left empty.
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    // A copy would put the old value back twice, the second time perhaps over a newer setting.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(Country, FromFormatsTable) {
    // Order is 0 for month first, 1 for day first and 2 for year first. Combined forms count as
    // what they stand for, so %F is year first with '-', and the E and O modifiers are skipped.
    // Where the text between fields is a space or not ASCII, the separators fall back to '-' and
    // ':'.
    const struct {
        const char* dateFormat;
        const char* timeFormat;
        uint16_t order;
        char dateSeparator;
        char timeSeparator;
    } cases[] = {
        {"%m/%d/%y", "%H:%M:%S", 0, '/', ':'},
        {"%m/%d/%Y", "%r", 0, '/', ':'},
        {"%d.%m.%Y", "%T", 1, '.', ':'},
        {"%d/%m/%y", "%H:%M:%S", 1, '/', ':'},
        {"%d-%m-%Y", "%H.%M.%S", 1, '-', '.'},
        {"%Y-%m-%d", "%H:%M:%S", 2, '-', ':'},
        {"%F", "%R", 2, '-', ':'},
        {"%D", "%T", 0, '/', ':'},
        {"%Y. %m. %d.", "%H:%M:%S", 2, '.', ':'},
        {"%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d\xe6\x97\xa5", "%H\xe6\x99\x82%M", 2, '-', ':'},
        {"%e %B %Y", "%k:%M", 1, '-', ':'},
        {"%Od.%Om.%Ey", "%OH:%OM", 1, '.', ':'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dateFormat);
        const auto info = pc::dos::countryFromFormats(c.dateFormat, c.timeFormat);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->dateFormat, c.order);
        EXPECT_EQ(info->dateSeparator, c.dateSeparator);
        EXPECT_EQ(info->timeSeparator, c.timeSeparator);
    }
    // A format with no day, month or year field gives no order, so the result is empty and the
    // caller must choose a fallback.
    EXPECT_FALSE(pc::dos::countryFromFormats("%a", "%H:%M").has_value());
    EXPECT_FALSE(pc::dos::countryFromFormats("", "").has_value());
}

TEST(Country, LocaleNamePrecedence) {
    // The first argument that is neither null nor empty wins, and "C" is the answer when none is
    // left.
    EXPECT_EQ(pc::dos::timeLocaleName("de_DE", "en_US", "sv_SE"), "de_DE");
    EXPECT_EQ(pc::dos::timeLocaleName("", "en_US", "sv_SE"), "en_US");
    EXPECT_EQ(pc::dos::timeLocaleName(nullptr, nullptr, "sv_SE"), "sv_SE");
    EXPECT_EQ(pc::dos::timeLocaleName(nullptr, "", ""), "C");
}

// The same answers whether the host has the locale installed or not.
TEST(Country, ForLocaleTable) {
    // An unknown locale such as xx_ZZ still gets a usable answer, day first with '/'.
    const struct {
        const char* locale;
        uint16_t order;
        char separator;
    } cases[] = {
        {"C", 0, '/'},           {"POSIX", 0, '/'},       {"C.UTF-8", 0, '/'},
        {"en_US.UTF-8", 0, '/'}, {"de_DE.UTF-8", 1, '.'}, {"en_GB.UTF-8", 1, '/'},
        {"sv_SE.UTF-8", 2, '-'}, {"xx_ZZ", 1, '/'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const pc::CountryInfo info = pc::dos::countryForLocale(c.locale);
        EXPECT_EQ(info.dateFormat, c.order);
        EXPECT_EQ(info.dateSeparator, c.separator);
    }
}

class Environment : public DosFixture {};

TEST_F(Environment, CountryFollowsTheLocaleUnlessConfigured) {
    // LC_ALL outranks LC_TIME, so a value from the host would hide the German locale set on the
    // next line.
    const ScopedEnv all("LC_ALL", nullptr);
    const ScopedEnv timeLocale("LC_TIME", "de_DE.UTF-8");
    const ScopedEnv lang("LANG", "en_US.UTF-8");
    pc::Dos::Options options = defaultOptions();
    // With no country in the options, the DOS layer takes it from the locale.
    options.country.reset();
    EXPECT_EQ(start(options).country().dateFormat, 1);
    EXPECT_EQ(m_dos->country().dateSeparator, '.');

    // Differs from the German values in both order and separator, so a result still taken from the
    // locale would show.
    options.country = pc::CountryInfo{2, '/', ':'};
    EXPECT_EQ(start(options).country().dateFormat, 2);
    EXPECT_EQ(m_dos->country().dateSeparator, '/');
}

TEST_F(Environment, ComspecTable) {
    const struct {
        const char* configured;
        const char* shell;  // nullptr: not set
        const char* expected;
    } cases[] = {
        {"", "/usr/bin/fish", "/usr/bin/fish"},
        {"", nullptr, "/bin/sh"},
        {"", "", "/bin/sh"},
        {"/bin/dash", "/usr/bin/fish", "/bin/dash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Lives for one round of the loop, so SHELL is restored before the next case.
        const ScopedEnv shell("SHELL", c.shell);
        pc::Dos::Options options = defaultOptions();
        // An empty setting falls back to SHELL, and an unset or empty SHELL to /bin/sh.
        options.comspec = c.configured;
        pc::Dos& dos = start(options);
        EXPECT_EQ(dos.environment("COMSPEC"), c.expected);
        // Names are found in either case, while PATH from the host is not passed on and reads as
        // empty.
        EXPECT_EQ(dos.environment("comspec"), c.expected);
        EXPECT_EQ(dos.environment("PATH"), "");
    }
}

TEST_F(Environment, BlockHoldsVariablesThenTheProgramPath) {
    pc::Dos& dos = start();
    const std::vector<uint8_t> block = dos.environmentBlock();
    // The length is needed because the text contains zero bytes, at which a plain conversion would
    // stop. It adds up as 15 for the variable, 2 zeros that end it and the list, the two-byte
    // count 1, then 13 for the path and its final zero: 33.
    const std::string expected("COMSPEC=/bin/sh\0\0\x01\0C:\\Work\\KAVRO\0", 33);
    EXPECT_EQ(std::string(block.begin(), block.end()), expected);
}

TEST_F(Environment, ProgramPathDefaultsToTheRunningExecutable) {
    pc::Dos::Options options = defaultOptions();
    options.programPath.clear();
    pc::Dos& dos = start(options);
    // Compares the files themselves, so a different spelling of the path or a link still matches.
    EXPECT_TRUE(fs::equivalent(dos.programPath(), "/proc/self/exe"));
}

TEST_F(Environment, DateAndTimeComeFromTheClock) {
    m_clock.setWallTime({1999, 12, 31, 5}, {23, 59, 58, 0});
    pc::Dos& dos = start();
    EXPECT_EQ(dos.date().year, 1999);
    EXPECT_EQ(dos.date().month, 12);
    EXPECT_EQ(dos.date().day, 31);
    EXPECT_EQ(dos.time().hour, 23);
    // Three seconds after 23:59:58 is 00:00:01 on 1 January 2000, so date and time must both
    // follow the clock after start and carry over together.
    m_clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(dos.date().year, 2000);
    EXPECT_EQ(dos.date().day, 1);
    EXPECT_EQ(dos.time().second, 1);
}

TEST_F(Environment, CtrlBreakFlag) {
    pc::Dos& dos = start();
    EXPECT_FALSE(dos.ctrlBreakChecking());
    dos.setCtrlBreakChecking(true);
    EXPECT_TRUE(dos.ctrlBreakChecking());
    dos.setCtrlBreakChecking(false);
    EXPECT_FALSE(dos.ctrlBreakChecking());
}

}  // namespace
}  // namespace pc_dos_test
