// The encoding a page declares: a byte-order mark, its HTTP header, or a meta element among
// its first 1024 bytes, found as browsers find it; labels browsers do not decode are unknown.
#include "html/PageCharset.h"

#include <gtest/gtest.h>

#include <string>

namespace pv::html {
namespace {

TEST(PageCharset, ContentTypeParameter) {
  struct Case {
    const char* Value;
    const char* Charset;
  };
  const Case cases[] = {
      {"text/html; charset=UTF-8", "utf-8"},
      {"text/html;charset=\"ISO-8859-2\"", "iso-8859-2"},
      {"text/html; Charset = 'windows-1251' ; q=1", "windows-1251"},
      {"text/html; charset=gb2312; foo=bar", "gb2312"},
      {"text/html", ""},
      {"", ""},
      {"text/html; charset=", ""},
      {"text/html; charset=\"unterminated", ""},
      {"text/html; charsetx; charset=koi8-r", "koi8-r"},
  };
  for (const Case& c : cases) EXPECT_EQ(CharsetOfContentType(c.Value), c.Charset) << c.Value;
}

TEST(PageCharset, MetaPrescan) {
  struct Case {
    std::string Page;
    const char* Charset;
  };
  const std::string filler(1000, 'x');
  const Case cases[] = {
      {"<html><head><meta charset=\"windows-1251\"><title>t</title>", "windows-1251"},
      {"<META CHARSET=ISO-8859-2>", "iso-8859-2"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", "gb2312"},
      {"<meta content='text/html; charset=koi8-r' http-equiv='content-type'>", "koi8-r"},
      // content without http-equiv declares nothing; charset wins over content.
      {"<meta content=\"text/html; charset=koi8-r\"><meta charset=big5>", "big5"},
      {"<meta charset=\"utf-8\" content=\"text/html; charset=koi8-r\" http-equiv=content-type>", "utf-8"},
      // Only a content-type http-equiv makes the content count; the first of a repeated
      // attribute is the one read.
      {"<meta http-equiv=refresh content=\"text/html; charset=koi8-r\">", ""},
      {"<meta charset=big5 charset=koi8-r>", "big5"},
      {"<meta http-equiv=content-type content=\"charset=big5\" content=\"charset=koi8-r\">", "big5"},
      // A UTF-16 name in markup that reads as ASCII means UTF-8.
      {"<meta charset=utf-16le>", "utf-8"},
      // Not elements: inside a comment, inside another tag's attribute value.
      {"<!-- <meta charset=koi8-r> --><meta charset=big5>", "big5"},
      {"<a title=\"<meta charset=koi8-r>\"><meta charset=big5>", "big5"},
      {"<!--> <meta charset=big5>", "big5"},
      {"<metal charset=koi8-r>", ""},
      {"<meta name=x>", ""},
      {"plain text, no markup", ""},
      {"<!-- never closed <meta charset=koi8-r>", ""},
      // A label browsers do not decode declares nothing; a later meta element still may.
      {"<meta charset=utf-7>", ""},
      {"<meta charset=utf-7><meta charset=koi8-r>", "koi8-r"},
      {"<meta http-equiv=content-type content='text/html; charset=hz-gb-2312'><meta charset=big5>", "big5"},
      {"<meta charset=x-user-defined>", "windows-1252"},
      // Only the first 1024 bytes count.
      {filler + "<meta charset=koi8-r>", "koi8-r"},
      {filler + filler + "<meta charset=koi8-r>", ""},
      {filler + "<!-- " + filler + " --><meta charset=koi8-r>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PrescanMetaCharset(c.Page), c.Charset) << c.Page.substr(0, 80);
}

TEST(PageCharset, BomThenHeaderThenMetaWithBrowserAliases) {
  struct Case {
    const char* ContentType;
    std::string Page;
    const char* Charset;
  };
  const Case cases[] = {
      // The mark wins over every label.
      {"text/html; charset=koi8-r", "\xEF\xBB\xBF<meta charset=big5>", "utf-8"},
      {"text/html; charset=windows-1251", "\xEF\xBB\xBF<p>", "utf-8"},
      {"text/html", "\xEF\xBB\xBF<meta charset=big5>", "utf-8"},
      {"text/html; charset=iso-8859-1", std::string("\xFF\xFE<\0m\0", 6), "utf-16le"},
      {"", std::string("\xFE\xFF\0<\0m", 6), "utf-16be"},
      // Then the header, over the meta element.
      {"text/html; charset=koi8-r", "<meta charset=big5>", "koi8-r"},
      {"", "<meta charset=big5>", "big5"},
      // A label browsers do not decode is unknown: the next source counts.
      {"text/html; charset=utf-7", "<meta charset=big5>", "big5"},
      {"text/html; charset=utf-7", "<p>+ADw-script+AD4-", ""},
      {"text/html; charset=utf-32", "", ""},
      {"text/html; charset=iso-2022-kr", "", ""},
      {"text/html; charset=ibm037", "", ""},
      {"text/html; charset=scsu", "", ""},
      {"", "<p>nothing</p>", ""},
      // Labels browsers read as a wider encoding.
      {"text/html; charset=ISO-8859-1", "", "windows-1252"},
      {"", "<meta charset=us-ascii>", "windows-1252"},
      {"", "<meta charset=gb2312>", "gbk"},
      {"text/html; charset=utf-16", "", "utf-16le"},
      {"text/html; charset=ucs-2", "", "utf-16le"},
      {"text/html; charset=sjis", "", "shift_jis"},
      {"text/html; charset=windows-31j", "", "shift_jis"},
      {"text/html; charset=cp1251", "", "windows-1251"},
      {"text/html; charset=l2", "", "iso-8859-2"},
      {"text/html; charset=korean", "", "windows-949"},
      {"text/html; charset=iso-8859-8-i", "", "iso-8859-8"},
      {"", "<meta charset=\"  LATIN1 \">", "windows-1252"},
      // A label is matched whole, not as a piece of another.
      {"text/html; charset=atin1", "", ""},
      {"text/html; charset=latin", "", ""},
      // Past the prescan, a meta element still counts while the head lasts.
      {"", "<html><head><script>" + std::string(3000, 'x') + "</script><meta charset=koi8-r>", "koi8-r"},
      {"", "<html><head><style>" + std::string(60000, 'x') + "</style><meta charset=koi8-r>", "koi8-r"},
      {"", "<html><head>" + std::string(3000, 'x') + "</head><meta charset=koi8-r>", ""},
      {"", "<html><body>" + std::string(3000, 'x') + "<meta charset=koi8-r>", ""},
      {"", std::string(70000, 'x') + "<meta charset=koi8-r>", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PageCharset(c.Page, c.ContentType), c.Charset) << c.Page.substr(0, 40);
}

}  // namespace
}  // namespace pv::html
