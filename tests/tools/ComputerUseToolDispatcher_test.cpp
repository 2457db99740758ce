#include "ComputerUseToolDispatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ClickMethod.h"
#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "EmptyDesktop.h"
#include "Platform.h"
#include "SimPlatform.h"
#include "ToolArgumentReaders.h"

using nlohmann::json;
using namespace tactory;

namespace {

// The description of the ComputerUseError that `body` throws, or "no error".
std::string errorOf(const std::function<void()>& body) {
    // Catches ComputerUseError alone, so an exception of another type leaves the helper and fails
    // the test instead of passing for an expected error.
    try {
        body();
    } catch (const ComputerUseError& error) {
        return error.description();
    }
    return "no error";
}

// Parses `text` as the arguments object; the text is one JSON object.
json args(const char* text) { return json::parse(text); }

}  // namespace

// Three kinds, message, permissionDenied and stateUnavailable, show their text bare; the other
// three wrap it in the kind's name, as in appNotFound("Nope"). The wrapped text is not escaped:
// a"b comes out as unsupportedTool("a"b").
TEST(ComputerUseError, DescriptionsPerCase) {
    struct Case {
        ComputerUseError error;
        const char* description;
    };
    const std::vector<Case> cases = {
        {ComputerUseError::message("Missing required argument: app"), "Missing required argument: app"},
        {ComputerUseError::unsupportedTool("zoom"), "unsupportedTool(\"zoom\")"},
        {ComputerUseError::unsupportedTool("a\"b"), "unsupportedTool(\"a\"b\")"},
        {ComputerUseError::invalidArguments("text_limit must be a positive integer or max"),
         "invalidArguments(\"text_limit must be a positive integer or max\")"},
        {ComputerUseError::appNotFound("Nope"), "appNotFound(\"Nope\")"},
        {ComputerUseError::permissionDenied("Accessibility permission is required"),
         "Accessibility permission is required"},
        {ComputerUseError::stateUnavailable("No window"), "No window"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.description);
        // Code that catches std::exception sees what(), so it has to carry the same text. It is a
        // C string, hence the comparison by characters and not by pointer.
        EXPECT_STREQ(c.error.what(), c.description);
    }
}

// Surrounding blanks, tabs and line feeds are dropped and case is ignored, so " App_Post\n" reads
// as app_post. A missing value means automatic, but an empty one is an error. The enumerator's
// name "automatic" is refused, because the raw value is "auto".
TEST(ClickMethod, ParsesTrimmedCaseInsensitiveRawValues) {
    struct Case {
        std::optional<std::string> value;
        std::optional<ClickMethod> expected;  // absent: the parse fails
    };
    const std::vector<Case> cases = {
        {std::nullopt, ClickMethod::automatic},
        {"auto", ClickMethod::automatic},
        {"accessibility", ClickMethod::accessibility},
        {" App_Post\n", ClickMethod::appPost},
        {"SKY_CLICK", ClickMethod::skyClick},
        {"\tglobal ", ClickMethod::global},
        {"", std::nullopt},
        {"app-post", std::nullopt},
        {"automatic", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(parseClickMethod(c.value), *c.expected) << *c.value;
        } else {
            // Reading the value is fine here: the one case without a value expects a method and
            // takes the other branch.
            EXPECT_EQ(errorOf([&] { parseClickMethod(c.value); }),
                      "Invalid click_method '" + *c.value +
                          "'. Expected one of: auto, accessibility, app_post, sky_click, global");
        }
    }
}

TEST(ClickMethod, RawValuesRoundTrip) {
    // Goes through allClickMethods, so a method listed there whose raw value the parser does not
    // know fails here.
    for (ClickMethod method : allClickMethods()) {
        EXPECT_EQ(parseClickMethod(std::string(clickMethodRawValue(method))), method);
    }
}

TEST(ToolArgumentReaders, PositiveIntAcceptsWholeNumbersOfAtLeastOne) {
    // Two messages for two kinds of failure. This one covers values that are not numbers, not
    // finite, not whole, or below 1; the next covers whole numbers that do not fit int64_t. The
    // range comes first: -1e300 is reported as out of range, while -9223372036854775808.0 fits
    // exactly and is refused only for being below 1.
    const std::string must = "invalidArguments(\"max_tree_nodes must be a positive integer\")";
    const std::string range = "invalidArguments(\"max_tree_nodes is outside the supported integer range\")";
    struct Case {
        json value;
        std::optional<int64_t> expected;
        std::string error;
    };
    // The same number can be stored in different ways, and each must be read alike: a literal 1 is
    // a signed integer, parsed "1200" is unsigned, and 500.0 is a double. Parsed
    // 18446744073709551615 still fits an unsigned 64-bit integer but not int64_t, and the 24-digit
    // number fits neither, so the parser keeps it as a double. 9223372036854775808.0 is 2^63, one
    // more than the largest int64_t.
    const std::vector<Case> cases = {
        {1, 1, ""},
        {json::parse("1200"), 1200, ""},
        {500.0, 500, ""},
        {json::parse("9223372036854775807"), std::numeric_limits<int64_t>::max(), ""},
        {0, std::nullopt, must},
        {-5, std::nullopt, must},
        {2.5, std::nullopt, must},
        {-0.0, std::nullopt, must},
        {true, std::nullopt, must},
        {"5", std::nullopt, must},
        {nullptr, std::nullopt, must},
        {json::array({1}), std::nullopt, must},
        {json::object(), std::nullopt, must},
        {std::nan(""), std::nullopt, must},
        {INFINITY, std::nullopt, must},
        {1e19, std::nullopt, range},
        {1e300, std::nullopt, range},
        {-1e300, std::nullopt, range},
        {9223372036854775808.0, std::nullopt, range},
        {json::parse("18446744073709551615"), std::nullopt, range},
        {json::parse("100000000000000000000000"), std::nullopt, range},
        {-9223372036854775808.0, std::nullopt, must},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            // The last argument is the wording that follows "must be" in the error, which lets
            // text_limit say "a positive integer or max" through a message of the same shape.
            EXPECT_EQ(positiveInt(c.value, "max_tree_nodes", "a positive integer"), *c.expected) << c.value;
        } else {
            EXPECT_EQ(errorOf([&] { positiveInt(c.value, "max_tree_nodes", "a positive integer"); }), c.error)
                << c.value;
        }
    }
}

TEST(ToolArgumentReaders, TextLimitTakesACountOrMax) {
    const std::string must = "invalidArguments(\"text_limit must be a positive integer or max\")";
    struct Case {
        const char* arguments;
        std::optional<SnapshotTextLimit> expected;  // when there is no error
        std::string error;
    };
    // The word max is matched in any case but not trimmed, so "Max" works and " max" does not. A
    // count must be a JSON number: 500 and 500.0 are taken, "500" is refused. A null member is an
    // error, unlike a missing one.
    const std::vector<Case> cases = {
        {R"({})", std::nullopt, ""},
        {R"({"text_limit":"max"})", SnapshotTextLimit::max(), ""},
        {R"({"text_limit":"MAX"})", SnapshotTextLimit::max(), ""},
        {R"({"text_limit":"Max"})", SnapshotTextLimit::max(), ""},
        {R"({"text_limit":500})", SnapshotTextLimit::count(500), ""},
        {R"({"text_limit":500.0})", SnapshotTextLimit::count(500), ""},
        {R"({"text_limit":"500"})", std::nullopt, must},
        {R"({"text_limit":" max"})", std::nullopt, must},
        {R"({"text_limit":""})", std::nullopt, must},
        {R"({"text_limit":0})", std::nullopt, must},
        {R"({"text_limit":2.5})", std::nullopt, must},
        {R"({"text_limit":null})", std::nullopt, must},
        {R"({"text_limit":false})", std::nullopt, must},
        {R"({"text_limit":1e300})", std::nullopt,
         "invalidArguments(\"text_limit is outside the supported integer range\")"},
    };
    for (const auto& c : cases) {
        // Stays empty both when the argument is missing and when the reader throws before the
        // assignment, so the error text and the value are checked separately to tell the two
        // apart.
        std::optional<SnapshotTextLimit> limit;
        EXPECT_EQ(errorOf([&] { limit = optionalTextLimit("text_limit", args(c.arguments)); }),
                  c.error.empty() ? "no error" : c.error)
            << c.arguments;
        EXPECT_EQ(limit, c.expected) << c.arguments;
    }
}

// Strings pass through untouched, even " 12 " and "abc", so judging them is left to later code.
// Numbers become decimal text if they are whole and fit int64_t: 7.0 gives "7" and -0.0 gives "0",
// without a sign. Anything else, such as 12.5 or true, reads as absent and raises no error at this
// stage.
TEST(ToolArgumentReaders, ElementIndexBecomesText) {
    struct Case {
        const char* arguments;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {R"({})", std::nullopt},
        {R"({"element_index":"12"})", "12"},
        {R"({"element_index":" 12 "})", " 12 "},
        {R"({"element_index":"abc"})", "abc"},
        {R"({"element_index":""})", std::nullopt},
        {R"({"element_index":12})", "12"},
        {R"({"element_index":-3})", "-3"},
        {R"({"element_index":7.0})", "7"},
        {R"({"element_index":-0.0})", "0"},
        {R"({"element_index":12.5})", std::nullopt},
        {R"({"element_index":9223372036854775807})", "9223372036854775807"},
        {R"({"element_index":18446744073709551615})", std::nullopt},
        {R"({"element_index":1e300})", std::nullopt},
        {R"({"element_index":-1e300})", std::nullopt},
        {R"({"element_index":-9223372036854775808.0})", "-9223372036854775808"},
        {R"({"element_index":true})", std::nullopt},
        {R"({"element_index":null})", std::nullopt},
        {R"({"element_index":[1]})", std::nullopt},
        {R"({"element_index":{"i":1}})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(optionalElementIndex(args(c.arguments)), c.expected) << c.arguments;
    // JSON text cannot express NaN or infinity, so these go straight to the number helper.
    EXPECT_EQ(normalizedElementIndexNumber(std::nan("")), std::nullopt);
    EXPECT_EQ(normalizedElementIndexNumber(-INFINITY), std::nullopt);
    // The required form turns "absent" into an error, and an empty string counts as absent.
    EXPECT_EQ(errorOf([] { requireElementIndex(args(R"({"element_index":""})")); }),
              "Missing required argument: element_index");
}

// Here a missing count or one of the wrong type, such as "3" or true, quietly means 1; only
// numbers can fail. Fractions are cut toward zero, 2.9 to 2 and -2.9 to -2, and zero or negative
// counts are passed on as they are.
TEST(ToolArgumentReaders, ClickCountTruncatesTowardZeroAndRefusesWhatDoesNotFit) {
    const std::string range = "invalidArguments(\"click_count is outside the supported integer range\")";
    struct Case {
        json value;  // null: the member is left out
        std::optional<int64_t> expected;
        std::string error;
    };
    // 9223372036854775807.0 is out of range although it looks like the largest int64_t: a double
    // cannot hold that value and rounds it up to 2^63. The smallest int64_t is a power of two and
    // is accepted. NaN and infinity get a message of their own, since no range applies to them.
    const std::vector<Case> cases = {
        {nullptr, 1, ""},
        {2, 2, ""},
        {2.9, 2, ""},
        {-2.9, -2, ""},
        {0, 0, ""},
        {"3", 1, ""},
        {true, 1, ""},
        {json::parse("-9223372036854775808"), std::numeric_limits<int64_t>::min(), ""},
        {9223372036854775807.0, std::nullopt, range},
        {1e300, std::nullopt, range},
        {-1e300, std::nullopt, range},
        {json::parse("18446744073709551615"), std::nullopt, range},
        {json::parse("100000000000000000000000"), std::nullopt, range},
        {std::nan(""), std::nullopt, "invalidArguments(\"click_count must be a finite number\")"},
        {INFINITY, std::nullopt, "invalidArguments(\"click_count must be a finite number\")"},
    };
    for (const auto& c : cases) {
        json arguments = json::object();
        if (!c.value.is_null()) arguments["click_count"] = c.value;
        int64_t count = 0;
        EXPECT_EQ(errorOf([&] { count = clickCountArgument(arguments); }), c.error.empty() ? "no error" : c.error)
            << c.value;
        // Failing cases have no expected count, as the reader threw before assigning one.
        if (c.expected) {
            EXPECT_EQ(count, *c.expected) << c.value;
        }
    }
}

TEST(ToolArgumentReaders, StringsAndNumbersAreReadLeniently) {
    json arguments =
        args(R"({"s":"x","blank":"  ","empty":"","n":5,"f":1.5,"big":1e300,"t":true,"ns":"10","nul":null})");
    // A required string must be non-empty, but blanks count as content, so "  " is returned
    // unchanged.
    EXPECT_EQ(requireString("s", arguments), "x");
    EXPECT_EQ(requireString("blank", arguments), "  ");
    // The optional reader differs from the required one on the empty string: it returns "" where
    // requireString reports the argument as missing. For wrong types and null both treat the
    // member as absent.
    for (const char* key : {"empty", "n", "t", "nul", "missing"}) {
        EXPECT_EQ(errorOf([&] { requireString(key, arguments); }), std::string("Missing required argument: ") + key);
        EXPECT_EQ(optionalString(key, arguments),
                  key == std::string("empty") ? std::optional<std::string>("") : std::nullopt);
    }
    EXPECT_EQ(optionalDouble("n", arguments), 5.0);
    EXPECT_EQ(optionalDouble("f", arguments), 1.5);
    EXPECT_EQ(optionalDouble("big", arguments), 1e300);
    // Numbers are not read out of strings: "10" is as absent as a missing member, and so is true.
    for (const char* key : {"t", "ns", "nul", "s", "missing"}) {
        EXPECT_EQ(optionalDouble(key, arguments), std::nullopt) << key;
        EXPECT_EQ(errorOf([&] { requireDouble(key, arguments); }), std::string("Missing required argument: ") + key);
    }
    // Arguments that are not an object read as empty.
    EXPECT_EQ(optionalString("s", json::array({"x"})), std::nullopt);
    EXPECT_EQ(errorOf([] { requireString("app", json("app")); }), "Missing required argument: app");
}

// Dispatch cases that fail before the service is reached, so the reported error is the dispatcher's.
TEST(ToolArgumentReaders, AClickNamesAnElementOrAPointOrNothing) {
    struct Case {
        const char* arguments;
        std::optional<ClickTarget> target;
    };
    const Case cases[] = {
        {R"({"app":"A","element_index":12})", ClickElement{"12"}},
        {R"({"app":"A","element_index":"7","x":1,"y":2})", ClickElement{"7"}},  // the element wins
        {R"({"app":"A","element_index":12.5,"x":1,"y":2.5})", ClickPoint{1, 2.5}},
        {R"({"app":"A","x":1})", std::nullopt},
        {R"({"app":"A","y":"2","x":1})", std::nullopt},
        {R"({"app":"A"})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(readClickArguments(args(c.arguments)).target, c.target) << c.arguments;
    ClickArguments defaults = readClickArguments(args(R"({"app":"A","x":1,"y":2})"));
    EXPECT_EQ(defaults.clickCount, 1);
    EXPECT_EQ(defaults.mouseButton, "left");
    EXPECT_EQ(defaults.clickMethod, ClickMethod::automatic);
    ClickArguments given = readClickArguments(args(R"({"app":"A","click_count":2.9,"mouse_button":"Right","click_method":"GLOBAL"})"));
    EXPECT_EQ(given.clickCount, 2);
    EXPECT_EQ(given.mouseButton, "Right");
    EXPECT_EQ(given.clickMethod, ClickMethod::global);
}

// Dispatch cases that fail before the service is reached, so the reported error is the dispatcher's.
TEST(ComputerUseToolDispatcher, ReportsTheFirstBadArgumentInReadingOrder) {
    // Declared in this order so that the desktop is destroyed last, after the service built on it
    // and the dispatcher built on the service.
    auto desktop = tactory::testing::emptyDesktop();
    ComputerUseService service(*desktop);
    ComputerUseToolDispatcher dispatcher(service);
    struct Case {
        const char* tool;
        const char* arguments;
        std::string error;
    };
    // Several cases carry more than one fault to fix the reading order. For get_app_state, app
    // comes before text_limit and text_limit before max_tree_nodes; for click, click_count comes
    // before click_method; for scroll, direction comes before element_index. Tool names are
    // case-sensitive, so List_Apps is unknown. An empty text or value counts as missing, which
    // means that set_value cannot be called with an empty string.
    const std::vector<Case> cases = {
        {"zoom", R"({})", "unsupportedTool(\"zoom\")"},
        {"", R"({})", "unsupportedTool(\"\")"},
        {"List_Apps", R"({})", "unsupportedTool(\"List_Apps\")"},
        {"get_app_state", R"({"text_limit":0})", "Missing required argument: app"},
        {"get_app_state", R"({"app":"Notes","text_limit":"500","max_tree_nodes":0})",
         "invalidArguments(\"text_limit must be a positive integer or max\")"},
        {"get_app_state", R"({"app":"Notes","max_tree_nodes":1e19})",
         "invalidArguments(\"max_tree_nodes is outside the supported integer range\")"},
        {"get_app_state", R"({"app":"Notes","max_tree_nodes":-5})",
         "invalidArguments(\"max_tree_nodes must be a positive integer\")"},
        {"get_app_state", R"({"app":"Notes","max_tree_depth":2.5})",
         "invalidArguments(\"max_tree_depth must be a positive integer\")"},
        {"click", R"({"app":""})", "Missing required argument: app"},
        {"click", R"({"app":"Notes","click_count":1e300,"click_method":"bogus"})",
         "invalidArguments(\"click_count is outside the supported integer range\")"},
        {"click", R"({"app":"Notes","click_method":"bogus"})",
         "Invalid click_method 'bogus'. Expected one of: auto, accessibility, app_post, sky_click, global"},
        {"perform_secondary_action", R"({"app":"Notes","action":"AXShowMenu"})",
         "Missing required argument: element_index"},
        {"perform_secondary_action", R"({"app":"Notes","element_index":3})", "Missing required argument: action"},
        {"scroll", R"({"app":"Notes","element_index":""})", "Missing required argument: direction"},
        {"scroll", R"({"app":"Notes","direction":"down","element_index":""})",
         "Missing required argument: element_index"},
        {"drag", R"({"app":"Notes","from_x":"10","from_y":1,"to_x":1,"to_y":1})", "Missing required argument: from_x"},
        {"drag", R"({"app":"Notes","from_x":1,"to_x":1,"to_y":1})", "Missing required argument: from_y"},
        {"drag", R"({"app":"Notes","from_x":1,"from_y":1,"to_y":1})", "Missing required argument: to_x"},
        {"drag", R"({"app":"Notes","from_x":1,"from_y":1,"to_x":1,"to_y":true})", "Missing required argument: to_y"},
        {"type_text", R"({"app":"Notes","text":""})", "Missing required argument: text"},
        {"press_key", R"({"app":"Notes"})", "Missing required argument: key"},
        {"set_value", R"({"app":"Notes","element_index":"1","value":""})", "Missing required argument: value"},
        {"set_value", R"({"app":5,"value":""})", "Missing required argument: app"},
    };
    for (const auto& c : cases) {
        // Each case runs through both entry points: callTool throws the error, while
        // callToolAsResult returns it as a result marked isError with the same text.
        EXPECT_EQ(errorOf([&] { dispatcher.callTool(c.tool, args(c.arguments)); }), c.error)
            << c.tool << " " << c.arguments;
        ToolCallResult asResult = dispatcher.callToolAsResult(c.tool, args(c.arguments));
        EXPECT_TRUE(asResult.isError);
        EXPECT_EQ(asResult.primaryText(), c.error);
    }
}

// Well-formed calls get past the dispatcher: whatever comes back is the service's, never an
// argument error of the dispatcher. The service works on a small simulated desktop.
TEST(ComputerUseToolDispatcher, WellFormedCallsReachTheService) {
    auto desktop = makeSimPlatformFromFile(TACTORY_TESTS_DIR "/desktops/tiny.json");
    ComputerUseService service(*desktop);
    ComputerUseToolDispatcher dispatcher(service);
    // Uses the loosest forms that the readers still take: an unknown member, 3.0 for a count, a
    // numeric element index, " AUTO" with a blank and capitals, and 2.9 clicks. Coordinates and
    // pages of ±1e300 belong here as well, because they are read as doubles and have no integer
    // range to exceed.
    const std::vector<std::pair<const char*, const char*>> calls = {
        {"list_apps", R"({"ignored":true})"},
        {"get_app_state", R"({"app":"Notes","text_limit":"max","max_tree_nodes":3.0,"max_tree_depth":1})"},
        {"click",
         R"({"app":"Notes","element_index":12,"x":1e300,"y":-1e300,"click_count":2.9,"click_method":" AUTO"})"},
        {"perform_secondary_action", R"({"app":"Notes","element_index":"1","action":"AXShowMenu"})"},
        {"scroll", R"({"app":"Notes","direction":"down","element_index":4,"pages":-1e300})"},
        {"drag", R"({"app":"Notes","from_x":1e300,"from_y":-1e300,"to_x":0,"to_y":1})"},
        {"type_text", R"({"app":"Notes","text":" "})"},
        {"press_key", R"({"app":"Notes","key":"super+c"})"},
        {"set_value", R"({"app":"Notes","element_index":"2","value":"v"})"},
    };
    for (const auto& [tool, arguments] : calls) {
        // The result form is used so that an error from the service comes back as text to inspect
        // and does not end the loop.
        ToolCallResult result = dispatcher.callToolAsResult(tool, args(arguments));
        // A result without text becomes an empty string, in which none of the searches below can
        // match.
        std::string text = result.primaryText().value_or("");
        // The searches look for fragments of the dispatcher's messages, not whole texts, since the
        // service's own answer may be a success or some other error.
        EXPECT_EQ(text.find("Missing required argument"), std::string::npos) << tool << ": " << text;
        // The dispatcher's own number checks; the service may refuse an index it does not know.
        EXPECT_EQ(text.find(" must be a positive integer"), std::string::npos) << tool << ": " << text;
        EXPECT_EQ(text.find("outside the supported integer range"), std::string::npos) << tool << ": " << text;
        EXPECT_EQ(text.find("unsupportedTool("), std::string::npos) << tool << ": " << text;
        EXPECT_EQ(text.find("Invalid click_method"), std::string::npos) << tool << ": " << text;
    }
}
