// What a word that follows a secret's name looks like: a word of the language, an error's code or name, a
// host or an address, or a value as an issuer makes one. The redaction (OAuth2Redaction.h) asks these of
// a value it does not know.
//
// An issuer makes a token from a random generator: long, and its characters change class (capital, small
// letter, digit) all along it ("2YotnFZFEjr1zCsicMWpAA", "9f86d081884c7d65...", "eyJhbGciOiJIUzI1NiJ9...").
// What people make keeps its classes in runs: an error's code is capitals and digits in a few runs
// ("AADSTS50173", "CWOAU0029E", "ORA-01017", "TLSV1_ALERT_UNKNOWN_CA"), an error's name is words joined
// ("TokenExpiredError", "ECONNREFUSED", "invalid_grant"), a version or a date keeps its digits together.
#pragma once

#include <string_view>

namespace tavit::addin::oauth2 {

// A word of the language: letters only (an apostrophe or a hyphen between them), in small letters or
// capitalised ("expired", "Missing", "not-yet-valid").
bool isProseWord(std::string_view word);

// A host name, an address or a path: "auth.example.com", "https://auth.example.com/token", "/oauth2/token".
bool isHostOrAddress(std::string_view word);

// Whether `word` has the shape an issuer gives a token:
// - with small letters and capitals: at least 10 letters and digits, and at least two places where its
//   classes change as no name's do (one small letter after a capital or a digit, digits before a small
//   letter, a syllable of three letters or more without a vowel): "mF_9.B5f-4.1JqM", "Zm9vYmFyYmF6cXV4", and
//   not "JsonWebTokenError", "XMLHttpRequest", "InvalidClientTokenId", "OAuth2Error";
// - of one case of letters and digits: at least 16 letters and digits, and at least 5 changes between a
//   letter and a digit (hexadecimal, base32, a UUID), so not "AADB2C90080" nor "tlsv1_alert_unknown_ca";
// - letters of one case alone, or no letter: never (a word, an error's name, a number, a date).
bool looksIssued(std::string_view word);

}  // namespace tavit::addin::oauth2
