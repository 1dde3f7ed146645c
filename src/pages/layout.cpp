#include "pages/layout.h"

#include "auth/crypto.h"

namespace {

// One stylesheet for every page, inlined so that a page is one response.
constexpr Markup kStyle =
    "*{box-sizing:border-box}"
    "body{margin:0;min-height:100vh;background:linear-gradient(180deg,#0b1220,#0f172a);"
    "color:#e5e7eb;font-size:16px;line-height:1.45;"
    "font-family:system-ui,-apple-system,'Segoe UI',Roboto,Helvetica,Arial}"
    ".wrap{margin:40px auto;padding:0 16px}"
    ".w880{max-width:880px}.w980{max-width:980px}.w1200{max-width:1200px}"
    ".center{min-height:100vh;display:grid;place-items:center}"
    ".card{background:#111827;border:1px solid #1f2937;border-radius:16px;"
    "box-shadow:0 10px 30px rgba(0,0,0,.25);padding:20px;margin-bottom:16px;min-width:0}"
    ".solo{padding:24px;margin:16px 0}.solo420{width:min(420px,94vw)}.solo480{width:min(480px,94vw)}"
    ".badge{display:inline-block;padding:4px 10px;border-radius:999px;background:#0b1220;"
    "border:1px solid #1f2937;color:#9ca3af;font-size:12px;text-decoration:none}"
    "button{padding:10px 14px;border:0;border-radius:12px;background:#06b6d4;color:#001018;"
    "font-weight:700;cursor:pointer;font-size:14px}"
    "button.secondary{background:#1f2937;color:#e5e7eb}"
    "button.danger{background:#ef4444;color:#fff}"
    "input[type=text],input[type=password]{padding:12px 14px;border:1px solid #273244;"
    "border-radius:12px;background:#0b1220;color:#e5e7eb;font-size:14px;max-width:100%}"
    "::placeholder{color:#9ca3af;opacity:1}"
    "table{width:100%;border-collapse:collapse;border-spacing:0}"
    "th,td{padding:12px 10px;border-bottom:1px solid #1f2937;font-size:14px;text-align:left;"
    "vertical-align:top;overflow-wrap:break-word}"
    // Cells of names, reasons, user names and addresses, which may be one long word: they break
    // anywhere at every width, so that they never push a row's actions out of view. Only there:
    // a short cell that may break anywhere is squeezed to a letter's width beside a long one.
    "td.break{overflow-wrap:anywhere}"
    "th{color:#9ca3af;font-weight:600}"
    ".scroll{overflow-x:auto}"
    ".muted{color:#9ca3af}"
    ".pill{display:inline-block;font-size:12px;padding:4px 8px;border-radius:999px;"
    "border:1px solid #2b374a;background:#0b1220}"
    ".pill.reported{color:#f59e0b}.pill.confirmed{color:#10b981}"
    ".notice{padding:10px;border:1px dashed #334155;border-radius:12px;color:#9ca3af}"
    "a{color:#06b6d4;text-decoration:none}"
    ".dash a:hover{text-decoration:underline}.dash a.badge:hover{text-decoration:none}"
    "form.inline{display:inline}"
    ".row{display:flex;flex-wrap:wrap;gap:16px;align-items:center}"
    ".between{justify-content:space-between}"
    ".grow{flex:1 1 0;min-width:min(100%,320px)}"
    ".stack>*{display:block;width:100%}"
    "h1,h2,h3{margin:0 0 12px}h1.h2{font-size:1.5em}"
    "ul{margin:6px 0;padding-left:20px}"
    "li>form.inline{display:inline-block;margin:4px 0}"
    ".right{text-align:right}"
    ".small{font-size:12px}"
    ".topline{margin-bottom:16px}"_html
    // login page
    ".login .links{text-align:center}"
    ".login label{display:block;color:#9ca3af;margin:12px 0 6px}"
    ".login input[type=text],.login input[type=password]{display:block;width:100%;max-width:none}"
    ".login button{display:block;width:100%;margin-top:14px;font-weight:800}"
    ".login .msg{text-align:center;font-size:12px;margin-top:10px;color:#9ca3af}"
    ".login .setup{margin-top:12px;color:#9ca3af}"
    // dashboard
    ".brand{font-weight:800;font-size:20px;margin:0}.tight{gap:12px 8px}.row.top{align-items:stretch}"
    ".foot{text-align:center;color:#9ca3af;font-size:12px}"
    // user list and own-password page
    ".actions{display:flex;flex-wrap:wrap;gap:8px}.right .actions{justify-content:flex-end}"
    ".me-title{margin-top:12px}"
    ".me-form input[type=password]{display:block;width:100%;margin:6px 0}"
    ".me-form button{display:block;width:100%;font-weight:800;margin-top:10px}"
    ".me-msg{margin-top:8px}"
    // Phones: tables marked "stacked" show each row as a block of its cells, which wrap like
    // words; no table is wider than the screen, and long names break anywhere.
    "@media (max-width:640px){"
    "input[type=text],input[type=password]{font-size:16px}"
    "form.row input[type=text],form.row input[type=password]{flex:1 1 16em;min-width:0}"
    "td{overflow-wrap:anywhere}.card>.row.between{margin-bottom:12px}"
    ".stacked,.stacked tbody{display:block}"
    ".stacked thead{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%);"
    "white-space:nowrap}"
    ".stacked tr{display:flex;flex-wrap:wrap;gap:8px;padding:12px 0;"
    "border-bottom:1px solid #1f2937}"
    ".stacked td{flex:0 1 auto;min-width:0;padding:0;border:0}"
    ".stacked td.right{text-align:left}.right .actions{justify-content:flex-start}"
    ".reports td:nth-child(n+3),.users td:first-child,.users td:last-child{flex-basis:100%}}"
    // Touch screens: every tap target at least 44px high; links and badge labels get the height
    // as an invisible hit area, so they keep their look.
    "@media (pointer:coarse){"
    "button,input[type=text],input[type=password]{min-height:44px}"
    "a,label.badge{position:relative}"
    "a::after,label.badge::after{content:\"\";position:absolute;left:0;right:0;"
    "top:calc(50% - 22px);height:44px}}";

}  // namespace

// By Confirm, in its order.
constexpr Markup kConfirmHandlers[] = {
    ""_html,
    "return confirm('Grund löschen?')"_html,
    "return confirm('Wirklich löschen?')"_html,
    "return confirm('Passwort wirklich zurücksetzen?')"_html,
    "return confirm('Nutzer wirklich löschen?')"_html,
};

std::string renderDocument(std::string_view title, Shell shell, const SafeHTML& body) {
  SafeHTML doc;
  openDocument(doc, title, shell);
  doc << body;
  closeDocument(doc, shell);
  return std::move(doc).str();
}

// What opens and closes the body of each Shell, in its order.
constexpr struct {
  Markup Open, Close;
} kShells[] = {
    {"<body>\n<div class=\"wrap w880\">\n"_html, "</div>\n"_html},
    {"<body>\n<div class=\"wrap w980\">\n"_html, "</div>\n"_html},
    {"<body class=\"dash\">\n<div class=\"wrap w1200\">\n"_html, "</div>\n"_html},
    {"<body>\n<main class=\"center\"><div class=\"card solo solo420\">\n"_html,
     "</div></main>\n"_html},
    {"<body>\n<main class=\"center\"><div class=\"card solo solo480\">\n"_html,
     "</div></main>\n"_html},
};

void openDocument(SafeHTML& out, std::string_view title, Shell shell) {
  out << "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"_html
      << title << "</title>\n<style>"_html << kStyle << "</style>\n</head>\n"_html
      << kShells[static_cast<int>(shell)].Open;
}

void closeDocument(SafeHTML& out, Shell shell) {
  out << kShells[static_cast<int>(shell)].Close << "</body>\n</html>\n"_html;
}

SafeHTML isolated(std::string_view text) {
  SafeHTML out;
  out << "<bdi>"_html << text << "</bdi>"_html;
  return out;
}

SafeHTML userBadge(std::string_view user) {
  SafeHTML out;
  out << "<span class=\"badge\">👤 "_html << isolated(user) << "</span>"_html;
  return out;
}

// Both arguments are escaped, href as well because it stands in a quoted attribute. The browser
// undoes this when reading the attribute, so an ampersand between query parameters still works.
SafeHTML badgeLink(std::string_view href, std::string_view text) {
  SafeHTML out;
  out << "<a class=\"badge\" href=\""_html << href << "\">"_html << text << "</a>"_html;
  return out;
}

SafeHTML postButton(std::string_view action, std::initializer_list<HiddenField> fields,
                    std::string_view label, ButtonKind kind, std::string_view subject,
                    Confirm confirm) {
  SafeHTML out;
  out << "<form class=\"inline\" method=\"POST\" action=\""_html << action << "\""_html;
  if (confirm != Confirm::None) {
    out << " onsubmit=\""_html << kConfirmHandlers[static_cast<int>(confirm)] << "\""_html;
  }
  out << ">"_html;
  for (const HiddenField& field : fields) {
    out << "<input type=\"hidden\" name=\""_html << field.Name << "\" value=\""_html << field.Value
        << "\">"_html;
  }
  // By ButtonKind, in its order.
  constexpr Markup kButtons[] = {"<button type=\"submit\""_html,
                                 "<button type=\"submit\" class=\"secondary\""_html,
                                 "<button type=\"submit\" class=\"danger\""_html};
  out << kButtons[static_cast<int>(kind)];
  if (!subject.empty()) out << " aria-label=\""_html << label << ": "_html << subject << "\""_html;
  out << ">"_html << label << "</button></form>"_html;
  return out;
}

std::string inlineHash(std::string_view text) {
  SHA256 digest;
  digest.update(text);
  return "'sha256-" + base64Encode(digest.finish()) + "'";
}

std::string contentSecurityPolicy() {
  // 'unsafe-hashes' lets the hashes match event handler attributes, the only scripts the pages
  // have; no other inline script or style runs.
  std::string policy =
      "default-src 'none'; style-src " + inlineHash(kStyle.view()) + "; script-src 'unsafe-hashes'";
  for (const Markup handler : kConfirmHandlers) {
    if (!handler.view().empty()) policy.append(" ").append(inlineHash(handler.view()));
  }
  return policy + "; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
}

std::vector<Header> securityHeaders() {
  return {{"Content-Security-Policy", contentSecurityPolicy()},
          {"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "same-origin"}};
}
