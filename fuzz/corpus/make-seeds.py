#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (run again after changing a seed; the files are kept in git)."""
import io, json, os, sqlite3, tempfile, zipfile

root = os.path.dirname(os.path.abspath(__file__))


def seed(target, name, data):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


# records
content_v1 = {"placeholderVersion": 1, "interactionType": "quiz", "title": "Question?",
              "interactionImageUrl": "https://img.example.com/q.png", "footerInfoText": "Join", "reminderText": "Go"}
content_v2 = {"placeholderVersion": 2, "interactionType": "word-cloud",
              "title": {"text": "Words", "fontColor": "#FFFFFF", "fontSize": 28}, "speakerNotes": "notes"}
seed("records", "insertion", json.dumps({"type": "TavitPoll", "pollUuid": "p-1", "keepPollActive": True,
     "timeline": [{"screen": "results", "showResults": True}], "content": content_v1, "insertAfterSlideId": "257"}))
seed("records", "update", json.dumps({"id": "256", "updateFields": ["title"], "expectedContent": content_v2}))
seed("records", "initialization", json.dumps({"data": {"payloadVersion": 1, "component": "addin", "status": "failure",
     "additionalInfo": {"a": [1, 2.5, None, "\u00e9", {"n": True}], "b": 18446744073709551615}},
     "featureFlags": [{"featureFlagName": "f", "featureFlagVariant": "on"}],
     "userData": {"addinVersion": "1.2", "computerId": "c", "osVersion": "14.1"}}))
seed("records", "integration-update", json.dumps({"payloadVersion": 1, "updateSessionId": "s", "occurredAt": 1700000000000,
     "sourceVersion": "1.0.0.11", "targetVersion": "1.0.0.12", "action": "failed", "stage": "download",
     "failureReason": "http_error"}))
seed("records", "metadata", '{"Timestamp": 1700000000, "application": "x", "xClientId": "y", "loginReferrer": "z"}')
seed("records", "event", json.dumps({"uuid": "5f0c2a52-8b1e-4c55-9a3e-2d7c1b6f9e01", "name": "Town hall", "code": "1234 5678",
     "hash": "abc", "account": {"uuid": "a-1", "name": "Acme"}, "enable_questions": True}))
seed("records", "polls", json.dumps([{"uuid": "p-1", "eventUuid": "e-1", "sectionUuid": "s-1", "active": True,
     "questions": [{"uuid": "q-1", "pollUuid": "p-1"}], "isQuiz": False}]))
seed("rest_answers", "feature-flags-many", json.dumps({"experienceId": "x", "flags": {f"flag-{i}": {"value": i % 2 == 0}
     for i in range(1100)}}, separators=(",", ":")))
seed("records", "feature-flags", json.dumps({"experienceId": "x", "flags": {"a": {"value": True}, "b": {"value": 2.5},
     "c": {"value": "on"}, "d": {"value": None}, "e": {"value": 7}}}))

# Refusals of long tokens, told with a few bytes of them, and the edges of the bounds: a number of the
# longest length, an object of more members than an answer was once allowed.
seed("records", "unterminated-string", '{"id":"' + "7" * 2000)
seed("records", "lone-surrogate", '["' + "a" * 300 + '\\ud800x"]')
seed("records", "long-number", "[" + "1" * 1100 + "]")
seed("records", "longest-number", "[1" + "0" * 1017 + "e-1016]")
seed("records", "many-members", json.dumps({f"f{i}": {"value": True} for i in range(1100)}, separators=(",", ":")))

# settings
seed("settings", "sound", json.dumps({"LogLevel": "debug", "Count": 3, "Ratio": 0.5, "On": True,
     "List": [1, "a"], "Dict": {"k": {"n": None}}}, indent=2))
seed("settings", "damaged", '{"LogLevel": "debug",')
seed("settings", "array", '[1, 2, 3]')

# info_plist
plist = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
         '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0"><dict>'
         '<key>CFBundleShortVersionString</key><string>1.15.0</string>'
         '<key>CFBundleVersion</key><string>+250</string><key>Fuzz</key><true/></dict></plist>\n')
seed("info_plist", "bundle", plist)
seed("info_plist", "entity", '<?xml version="1.0"?><!DOCTYPE plist [<!ENTITY v "1.2.3">]><plist><dict>'
     '<key>CFBundleVersion</key><string>&v;</string><key>CFBundleShortVersionString</key>'
     '<string><![CDATA[2.0]]><!-- c --></string></dict></plist>')

# office_registry
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "reg.db")
    db = sqlite3.connect(path)
    db.executescript("""
        PRAGMA page_size = 512;
        CREATE TABLE HKEY_CURRENT_USER (node_id INTEGER PRIMARY KEY, parent_id INTEGER, name TEXT, write_time BLOB);
        CREATE TABLE HKEY_CURRENT_USER_values (node_id INTEGER, name TEXT, type INTEGER, value, UNIQUE (node_id, name));
    """)
    parent = -1
    for name in "Software Microsoft Office 16.0 PowerPoint AddIns TavitAddin".split():
        cur = db.execute("INSERT INTO HKEY_CURRENT_USER (parent_id, name, write_time) VALUES (?, ?, x'00')", (parent, name))
        parent = cur.lastrowid
    db.execute("INSERT INTO HKEY_CURRENT_USER_values VALUES (?, 'Path', 1, '/Users/u/TavitAddin.ppam')", (parent,))
    db.execute("INSERT INTO HKEY_CURRENT_USER_values VALUES (?, 'ComputerId', 4, 42)", (parent,))
    db.commit()
    db.execute("VACUUM")
    db.close()
    seed("office_registry", "registered", open(path, "rb").read())
    empty = os.path.join(tmp, "empty.db")
    db = sqlite3.connect(empty)
    db.executescript("PRAGMA page_size = 512; CREATE TABLE HKEY_CURRENT_USER (node_id INTEGER PRIMARY KEY, "
                     "parent_id INTEGER, name TEXT, write_time BLOB); CREATE TABLE HKEY_CURRENT_USER_values "
                     "(node_id INTEGER, name TEXT, type INTEGER, value, UNIQUE (node_id, name));")
    db.close()
    seed("office_registry", "unregistered", open(empty, "rb").read())

# appcast
ns = "https://tavit.com/xml-namespaces/appcast"
addin_ns = "https://schemas.tavit.com/updates/appcast"
def item(title, version, extra=""):
    return (f"<item><title>{title}</title><sparkle:version>{version}</sparkle:version>"
            f"<sparkle:shortVersionString>1.{version}</sparkle:shortVersionString>"
            f'<enclosure url="https://cdn.example.com/{title}.zip" length="5" type="application/octet-stream"/>'
            f'<tavit:powerpoint-addin url="pkg/{title}.zip" length="1000" type="application/zip"/>'
            f"<tavit:minimumPowerPointVersion>16.70</tavit:minimumPowerPointVersion>{extra}</item>")
feed = (f'<?xml version="1.0" encoding="utf-8"?><rss version="2.0" xmlns:sparkle="{ns}" xmlns:tavit="{addin_ns}">'
        "<channel>" + item("A", "13") + item("B", "14", "<sparkle:channel>beta</sparkle:channel>"
        "<sparkle:phasedRolloutInterval>86400</sparkle:phasedRolloutInterval><pubDate>Mon, 01 Jan 2024 10:00:00 +0000</pubDate>")
        + item("C", "11", "<sparkle:criticalUpdate/><sparkle:minimumSystemVersion>10.0</sparkle:minimumSystemVersion>")
        + "</channel></rss>")
seed("appcast", "feed", feed)
seed("appcast", "deltas", f'<rss xmlns:sparkle="{ns}"><channel><item><sparkle:version>20</sparkle:version>'
     '<link>https://example.com/</link><sparkle:deltas><enclosure url="d.delta" sparkle:deltaFrom="12" '
     'length="3"/></sparkle:deltas><description xml:lang="en">x</description></item></channel></rss>')
# Feeds whose markup is not what their bytes show, and feeds of plain markup past the reader's counts.
def numbered(name, count, value=""):
    return "".join(f" {name}{i}='{value}'" for i in range(count))
plain_open = f'<rss version="2.0" xmlns:sparkle="{ns}"><channel>'
plain_item = ('<item><sparkle:version>13</sparkle:version>'
              '<enclosure url="https://cdn.example.com/A.zip" length="5"/>{}</item>')
plain_close = "</channel></rss>"
seed("appcast", "entity-crowded", f'<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY c "<x{numbered("a", 40)}/>">]>'
     + plain_open + plain_item.format("&c;") + plain_close)
seed("appcast", "parameter-entity-defaults", '<!DOCTYPE rss [<!ENTITY % d "<!ATTLIST enclosure'
     + "".join(f" xmlns:n{i} CDATA 'urn:n'" for i in range(40)) + '>"> %d;]>'
     + plain_open + plain_item.format("") + plain_close)
seed("appcast", "utf16-gt-in-name", b"\xff\xfe" + ('<?xml version="1.0" encoding="UTF-16"?>' + plain_open
     + plain_item.format("<x a\u3e00=''" + numbered("a", 40) + "/>") + plain_close).encode("utf-16-le"))
seed("appcast", "ebcdic", ('<?xml version="1.0" encoding="IBM037"?>' + plain_open
     + plain_item.format("<x" + numbered("a", 40) + "/>") + plain_close).encode("cp037"))
seed("appcast", "many-children", plain_open + plain_item.format("<a/>" * 1100) + plain_close)
seed("appcast", "attributes-32", plain_open + plain_item.format(("<e" + numbered("a", 32) + "/>") * 4) + plain_close)

# sign_in
seed("sign_in", "error-long-description", json.dumps({"error": "invalid_grant", "error_description": "d" * 5000}))
seed("sign_in", "token", '{"access_token":"AT","refresh_token":"RT","token_type":"Bearer","expires_in":3600,"id_token":"a.b.c"}')
seed("sign_in", "device", '{"device_code":"DC","user_code":"ABCD-EFGH","verification_uri":"https://e.com/d","expires_in":900,"interval":5}')
seed("sign_in", "error", '{"error":"authorization_pending","error_description":"wait"}')
seed("sign_in", "error-line", "slow_down\nSlow down a bit")
seed("sign_in", "id-token", "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ1LTEiLCJlbWFpbCI6ImFAZS5jb20iLCJuYW1lIjoiQSIsImNsdXN0ZXJfaWQiOiJldSJ9.c2ln")

# zip_unpack
def archive(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name)
            info.external_attr = mode << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return buffer.getvalue()
seed("zip_unpack", "package", archive([("TavitAddin/", b"", 0o40755), ("TavitAddin/manifest.json", b'{"v":1}', 0o100644),
     ("TavitAddin/lib.dylib", b"\x7fELF" + b"\0" * 16, 0o100755), ("TavitAddin/current", b"lib.dylib", 0o120777)]))
seed("zip_unpack", "escape", archive([("../outside", b"x", 0o100644), ("a/../../b", b"y", 0o100644)]))
seed("zip_unpack", "link-out", archive([("link", b"../../outside", 0o120777), ("link/file", b"z", 0o100644)]))

# log_formatter: the provider reads its numbers from the end, texts from the front.
seed("log_formatter", "plain", b"key\\ value\\ file.cpp\\ func(int)\\ message text\x01\x02\x03\x04\x00\x00\x00\x01\x03")
seed("log_formatter", "bytes", b"\xff\xfe\\ \x00\\ /a/b.c\\ (((\\ \xe2\x82\n\r\x1b[31m\x7f" + bytes(range(16)))

# log_file: the message's bytes.
seed("log_file", "answer", "Unable to download PPAM from service.\nResponse: generator is down")
seed("log_file", "latin1", b"Response: Ung\xfcltige Anfrage f\xfcr M\xfcller \x93quoted\x94")
seed("log_file", "cut", "\u00e9" * 40 + "\u2026" + "\U0001F600"[:1])
seed("log_file", "utf16", "Response: Internal error".encode("utf-16-le") + b"\x00\xd8\r\n\x00")

# placeholder_slides: NUL-separated fields (see the target).
def slides(ops, *fields):
    return b"\0".join([bytes(ops)] + [f.encode() for f in fields])
doc = json.dumps({"interactionType": "quiz", "slideBackgroundColor": "#102030",
                  "title": {"text": "New question?", "fontColor": "#FFFFFF", "fontSize": 28, "fontBold": True},
                  "footer": {"text": "Join", "backgroundColor": "#000000", "fontColor": "#FFFFFF", "fontSize": 14},
                  "corner": {"text": "LIVE", "backgroundColor": "#00FF00", "fontColor": "#FFFFFF", "fontSize": 12}})
seed("placeholder_slides", "insert-v1", slides([3, 0x08 | 0x10, 0x42, 0x43], "Question?", "poll", "Join at tavit",
     "Open the app", doc, "poll", "poll-1", "question-1", "false", '[{"screen":"results"}]', ""))
seed("placeholder_slides", "insert-v2", slides([2, 0x09 | 0x20, 0x44 | 0x10, 0x42, 0x05], "", "quiz", "", "", doc,
     "TavitPoll", "p", "q", "true", "", "256"))

# host_api: NUL-separated fields: control bytes, then a method name and a body per message (see the target).
# The deck: 3 slides (256-258), signed in; 0x08 adds a running slide show. A message byte: bits 0-1 the page
# (3 sidebar, 1 main wall, 2 presenter wall), bits 2-4 the frame (0-3 the service's), bit 5 no body.
SIDEBAR, WALL, PRESENTER = 3, 1, 2  # 3 is the sidebar too: a control byte is never 0 (the separator)
OWN_CLIENT = "5e0f8b21-c4d7-4a39-8e6b-2f9a0d3c7e18"


def host(name, deck, *messages):
    control = bytes([deck] + [m[0] for m in messages])
    fields = [control]
    for _, method, body in messages:
        fields += [method.encode(), body if isinstance(body, bytes) else body.encode()]
    seed("host_api", name, b"\0".join(fields))


signed_in, show = 0x13, 0x1b
insertion_v1 = {"type": "TavitPoll", "pollUuid": "b0a1c2d3-0000-4000-8000-000000000002",
                "content": {"placeholderVersion": 1, "interactionType": "MultipleChoice",
                            "title": "Which topic should we cover next?"}}
insertion_v2 = {"type": "TavitPoll", "pollUuid": "p-2", "keepPollActive": True, "insertAfterSlideId": "257",
                "timeline": [{"screen": "results", "showResults": True}],
                "content": {"placeholderVersion": 2, "interactionType": "Quiz",
                            "title": {"text": "Words", "fontColor": "#FFFFFF", "fontSize": 28}}}
trace = {"traceId": "0123456789abcdef0123456789abcdef", "parentId": "0123456789abcdef"}
sidebar = [
    ("getAddinUpdateState", ""), ("requestAddinUpdate", ""),
    ("addPresentationTags", json.dumps({"TAVIT_EVENT_UUID": "c0ffee00-0000-4000-8000-000000000001"})),
    ("deletePresentationTags", json.dumps(["TAVIT_EVENT_UUID"])),
    ("getPresentationTags", json.dumps(["TAVIT_EVENT_UUID", "TAVIT_PRESENTATION_ID"])),
    ("refreshTavitAccessLevel", ""), ("copyToClipboard", json.dumps({"text": "join at tav.it"})),
    ("deleteAccessToken", ""), ("deleteRefreshToken", ""), ("getAccessToken", ""), ("getCurrentSlideId", ""),
    ("getPresentation", json.dumps({"withoutSlides": False})), ("getPresentationAiModelData", ""),
    ("getRefreshToken", json.dumps({"clientId": OWN_CLIENT, "traceId": "t-1"})),
    ("getSlideIndexFromSlideId", json.dumps({"id": "257"})),
    ("getSlidesContent", json.dumps({"slides": [{"id": "256"}, {"id": "257@1700000000"}],
                                     "withoutControlCharacters": True, "isPeriodicPolling": False})),
    ("insertSlides", json.dumps({"insertions": [insertion_v1]})),
    ("removeSlides", json.dumps({"ids": ["256", "258@1700000000", "999"]})),
    ("saveFile", json.dumps({"filename": "results.csv", "encoding": "base64", "extension": "csv",
                             "content": "YSxiCjEsMgo=", "mimeType": "text/csv"})),
    ("startDeviceAuthorization", json.dumps({"isSignup": True})),
    ("updatePresentation", json.dumps({"update": {"eventUuid": "e1", "eventSectionUuid": "s1"}})),
    ("updateSlides", json.dumps({"updates": [{"id": "256", "keepPollActive": True}]})),
    ("updateSlidesContent", json.dumps({"updates": [{"id": "257", "updateFields": ["title"],
                                                     "expectedContent": {"interactionType": "OpenText",
                                                                         "title": "T"}}]})),
    ("assignedEventChanged", "{}"), ("closeAuthorizationWindow", ""), ("currentEventUpdated", "{}"),
    ("downloadDiagnosticsData", ""), ("focusAuthorizationWindow", ""), ("installUpdate", ""), ("markLoaded", ""),
    ("openAuthorizationWindow", ""), ("openPresentMode", json.dumps({"fromCurrentSlide": False})),
    ("showReferral", ""), ("showSendFeedback", ""), ("showTutorial", ""),
    ("tavitUserUpdated", json.dumps({"user": {"display_name": "Ana", "email": "ana@example.org", "uuid": "u1"}})),
]
for method, body in sidebar:
    host("sidebar-" + method, signed_in, (SIDEBAR, method, body))
wall = [
    ("syncControlBarState", json.dumps({"isQuestionHighlighted": False, "isPollLocked": True,
                                        "isPollResultsVisible": True, "currentSlideId": "256"})),
    ("questionAdded", json.dumps({"questionId": 42})), ("questionRemoved", json.dumps({"questionId": 42})),
    ("startDeviceAuthorization", json.dumps({"isSignup": False})),
    ("getPresentationTags", json.dumps(["TAVIT_TYPE"])), ("refreshTavitAccessLevel", ""),
    ("getAddinUpdateState", ""), ("requestAddinUpdate", ""), ("getPresentation", ""),
    ("getPresentationPosition", ""), ("getRefreshToken", json.dumps({"clientId": "wall"})), ("markLoaded", ""),
    ("markPollTimerExpired", ""), ("navigateTimelineNext", ""),
]
for method, body in wall:
    host("wall-" + method, show, (WALL, method, body))
# A page's first calls, one after the other and all at once; the wall's steps through a show.
host("sidebar-session", signed_in, (SIDEBAR, "addPresentationTags", json.dumps({"TAVIT_EVENT_UUID": "e1"})),
     (SIDEBAR, "getPresentationTags", json.dumps(["TAVIT_EVENT_UUID"])),
     (SIDEBAR | 4, "getPresentation", "{}"), (SIDEBAR, "insertSlides", json.dumps({"insertions": [insertion_v2]})),
     (SIDEBAR, "getRefreshToken", json.dumps({"clientId": "sidebar", "traceContext": trace})),
     (SIDEBAR, "markLoaded", ""))
host("sidebar-concurrent", signed_in | 0x80, (SIDEBAR, "insertSlides", json.dumps({"insertions": [insertion_v1]})),
     (SIDEBAR, "removeSlides", json.dumps({"ids": ["256"]})), (SIDEBAR, "getSlidesContent",
     json.dumps({"slides": [{"id": "257"}], "withoutControlCharacters": False})),
     (SIDEBAR, "deleteRefreshToken", ""), (SIDEBAR, "getRefreshToken", json.dumps({"clientId": "other"})))
host("wall-show", show, (WALL, "getPresentationPosition", ""), (WALL, "navigateTimelineNext", ""),
     (PRESENTER, "markPollTimerExpired", ""), (WALL, "getPresentation", ""),
     (PRESENTER, "getRefreshToken", json.dumps({"clientId": OWN_CLIENT})), (WALL, "requestAddinUpdate", ""))
# Long outside text: a traced id of some KB, an unterminated body, a number past the longest, and slide
# updates with timelines repeated past the slides one call may carry.
host("sidebar-long-text", signed_in,
     (SIDEBAR, "getSlideIndexFromSlideId", json.dumps({"traceContext": trace, "id": "7" * 4000})),
     (SIDEBAR, "getSlideIndexFromSlideId", '{"id":"' + "7" * 2000),
     (SIDEBAR, "updateSlides", '{"updates":[{"id":"256","keepPollActive":' + "1" * 1100 + "}]}"),
     (SIDEBAR, "getSlideIndexFromSlideId", json.dumps({"id": "x"})))
step = {"screen": "results", "pollQuestionUuid": "q-1", "showResults": True, "showCorrectAnswers": False,
        "votingLocked": True}
host("sidebar-updateSlides-timelines", signed_in, (SIDEBAR | 0x80, "updateSlides",
     '{"updates":[\x1f' + json.dumps({"id": "#", "keepPollActive": True, "timeline": [step] * 4}) + '\x1f]}'))
# Refused: a foreign frame, plain http, an unidentified frame, a look-alike host, no text body.
host("refused", signed_in, (SIDEBAR | 4 << 2, "getRefreshToken", json.dumps({"clientId": OWN_CLIENT})),
     (SIDEBAR | 5 << 2, "removeSlides", json.dumps({"ids": ["256"]})), (WALL | 6 << 2, "markLoaded", ""),
     (SIDEBAR | 7 << 2, "addPresentationTags", json.dumps({"A": "1"})), (SIDEBAR | 0x20, "markLoaded", ""),
     (SIDEBAR, "noSuchMethod", "{}"))

# shaped_text: a report's bytes, then (read from the end) the second width, the width and the font.
def shaped(name, text):
    seed("shaped_text", name, (text.encode() if isinstance(text, str) else text) + b"\x30\x90\x01")
shaped("log", "[Tavit for Mac v1.2.3, instance ID: 0f1e]\n" + "2026-12-17 06:00:10 [info] installer: retrying\r\n" * 40)
shaped("latin1-page", b"<html><body>Datei f\xfcr \xc4nderung gel\xf6scht</body></html>\n" * 20)
shaped("breaks", "one\rtwo\u2028three\u2029four\ffive\vsix\u0085seven\r\n\n")
shaped("scripts", "caf\u00e9 e\u0301 \U0001F469\u200D\U0001F4BB \u6587\u4ef6\u5939 \u05e9\u05d2\u05d9\u05d0\u05d4 "
       "\u0627\u0644\u0645\u0644\u0641\t(404)\n")
shaped("broken", b"\xfc" * 300 + b"\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\x00abc\xe6\x96")
shaped("unbreakable", "%E6%96%87" * 600)
