// JSON texts written as the UI's documents and its indented views have them.
#include <gtest/gtest.h>

#include <QtMessageHandler>

#include "lumenar_app_common/utils/json_text.h"
#include "lumenar_app_common/utils/util.h"
#include "ondrel_glint/messages/ondrel_json.h"
#include "testing/qt_log_capture.h"

using namespace lumenar;

TEST(JsonDouble, ShortestTextThatShowsItIsADouble) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{100.0, "100.0"}, {0.75, "0.75"}, {1.0, "1.0"}, {0.0, "0.0"}, {-0.0, "-0.0"},
                        {1e21, "1e+21"},  {1e20, "100000000000000000000.0"}, {1.5e-7, "1.5e-7"},
                        {0.000001, "0.000001"}, {123.456, "123.456"}, {-2.5, "-2.5"}, {0.1 + 0.2, "0.30000000000000004"},
                        {1.7976931348623157e308, "1.7976931348623157e+308"}};
  for (const Case& c : cases) EXPECT_EQ(formatJsonDouble(c.value), c.text) << c.text;
  EXPECT_THROW(formatJsonDouble(std::numeric_limits<double>::infinity()), std::invalid_argument);
}

TEST(PrettyJson, KeepsOrderIndentsAndEscapes) {
  const std::string text = R"({"z":1,"a":[1,2.0,{}],"e":[],"s":"q\"\\\n\u0001é","n":null,"t":true})";
  EXPECT_EQ(prettyJson(text).toStdString(),
            "{\n"
            "  \"z\": 1,\n"
            "  \"a\": [\n"
            "    1,\n"
            "    2.0,\n"
            "    {}\n"
            "  ],\n"
            "  \"e\": [],\n"
            "  \"s\": \"q\\\"\\\\\\n\\u0001é\",\n"
            "  \"n\": null,\n"
            "  \"t\": true\n"
            "}");
  EXPECT_EQ(prettyJson(R"({"a":{"b":1}})", 4).toStdString(), "{\n    \"a\": {\n        \"b\": 1\n    }\n}");
  EXPECT_EQ(prettyJson("[]"), "[]");
  // A repeated key stays where it first stood, with its last value.
  EXPECT_EQ(prettyJson(R"({"a":1,"b":2,"a":3})", 0), R"({"a":3,"b":2})");
}

TEST(PrettyJson, TextThatIsNotJsonGivesNothingAndTwoLogLines) {
  ui_testing::QtLogCapture capture;
  EXPECT_EQ(prettyJson("{not json"), "");
  EXPECT_EQ(prettyJson(std::string(600, '[') + std::string(600, ']')), "");  // too deep to take apart
  capture.Stop();
  const QStringList jsonLogged = capture.lines();
  ASSERT_EQ(jsonLogged.size(), 4);
  EXPECT_TRUE(jsonLogged[0].startsWith("prettyJson failed: "));
  EXPECT_EQ(jsonLogged[1], "prettyJson: {not json");
}
