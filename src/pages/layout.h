// The shared look: the document shell with the one stylesheet, the building blocks that several
// pages use, and the security headers of every answer, whose content policy allows exactly the
// style block and the confirmation handlers that the pages write. Every helper returns SafeHTML,
// so callers can only append it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "pages/html.h"
#include "server/http.h"

// How a page lays out its body.
enum class Shell {
  Public,     // container of at most 880px
  Wide,       // container of at most 980px (audit, users)
  Dashboard,  // container of at most 1200px, links underlined on hover
  LoginCard,  // full-height grid centring one card of min(420px, 94vw)
  MeCard,     // full-height grid centring one card of min(480px, 94vw)
};

// A complete HTML5 document: lang "de", UTF-8, viewport at device width, the stylesheet, title,
// and body laid out by shell (for the card shells, body is the card's content).
std::string renderDocument(std::string_view title, Shell shell, const SafeHTML& body);
// The same in two halves around a body that a large page writes into out itself, sparing a copy.
void openDocument(SafeHTML& out, std::string_view title, Shell shell);
void closeDocument(SafeHTML& out, Shell shell);

// A value inside running text, its direction isolated (<bdi>): a right-to-left name, or one with
// direction controls from an older data file, cannot reorder the text that follows it.
SafeHTML isolated(std::string_view text);

SafeHTML badgeLink(std::string_view href, std::string_view text);
// The signed-in user as pages show them: a pill label of "👤 " and the name, isolated.
SafeHTML userBadge(std::string_view user);

enum class ButtonKind { Accent, Secondary, Danger };

struct HiddenField {
  std::string_view Name;
  std::string_view Value;
};

// The questions the browser asks before a button's form is sent: the only scripts of the pages.
enum class Confirm { None, DeleteReason, DeleteReport, ResetPassword, DeleteUser };

// An inline POST form of hidden fields and one button; unless confirm is None the browser asks
// first. A button of a table row names its row in subject: screen readers then announce
// "label: subject" while the button shows only label.
SafeHTML postButton(std::string_view action, std::initializer_list<HiddenField> fields,
                    std::string_view label, ButtonKind kind, std::string_view subject = {},
                    Confirm confirm = Confirm::None);

// The policy's source expression for an inline text: 'sha256-' and the Base64 of its SHA-256.
std::string inlineHash(std::string_view text);
// The Content-Security-Policy value, computed from the texts the pages write.
std::string contentSecurityPolicy();
// Content-Security-Policy, X-Content-Type-Options and Referrer-Policy.
std::vector<Header> securityHeaders();
