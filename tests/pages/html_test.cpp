/*
 * Checks that SafeHTML escapes plain strings, while _html literals and nested SafeHTML go in
 * unchanged.
 */
#include "pages/html.h"

#include <gtest/gtest.h>

TEST(SafeHTML, EscapesTextOnceAndMarkupNever) {
  SafeHTML inner;
  inner << "<b>"_html << std::string_view("a&b<c>\"d'e") << "</b>"_html;
  SafeHTML outer;
  outer << "<p title=\""_html << std::string("\"x\"") << "\">"_html << inner << "</p>"_html;
  EXPECT_EQ(outer.str(), "<p title=\"&#34;x&#34;\"><b>a&amp;b&lt;c&gt;&#34;d&#39;e</b></p>");
}
