# Deployment values per build: service hosts, ingest keys, crash-report DSN, signing anchor, team id.
# Each is a CMake variable here and a constant in Deployment.h.in. A secret that must not ship is never
# written here: it is read from the environment of the build (see README). Values that ship inside the
# deliverables anyway (the log service's write-only ingest keys) have their current value here, and the
# build's environment may replace it.

# --- Identity of the add-in build -------------------------------------------------------------------
# Both deliverables carry the identity of the add-in build. The library has no Info.plist of its own on
# this platform, so these values reach it only through the generated header.
set(TAVIT_ADDIN_PROJECT_VERSION 3967 CACHE STRING "Build number of the add-in")
set(TAVIT_ADDIN_MARKETING_VERSION "1.14.1" CACHE STRING "Marketing version of the add-in (three numbers)")
set(TAVIT_ADDIN_GIT_BRANCH "release/v1.14.1" CACHE STRING "Source branch the add-in is shipped from")
set(TAVIT_ADDIN_DISTRIBUTION_NAME "release" CACHE STRING "Distribution name of the add-in build")
set(TAVIT_ADDIN_DISTRIBUTION "release" CACHE STRING "Build configuration of the add-in: debug or release")
set_property(CACHE TAVIT_ADDIN_DISTRIBUTION PROPERTY STRINGS debug release)

# The code identity of the add-in package that belongs to this library: 64 lower-case hex digits. The
# package build must stamp the same value; by default it is derived from the versions so that every build
# number has its own identity.
if(NOT DEFINED CACHE{TAVIT_ADDIN_CODE_IDENTITY})
  string(SHA256 _tavit_identity "TavitAddin.ppam ${TAVIT_ADDIN_MARKETING_VERSION}.${TAVIT_ADDIN_PROJECT_VERSION}")
  set(TAVIT_ADDIN_CODE_IDENTITY "${_tavit_identity}" CACHE STRING "Code identity of the add-in package (64 hex digits)")
endif()

# The source revision is not a deployment value: the build step of revision.cmake records it
# (<tavit/config/BuildRevision.h>, and the app's Info.plist), anew whenever the checkout's revision changes.

foreach(_check IN ITEMS "TAVIT_ADDIN_PROJECT_VERSION:^[0-9]+$"
                        "TAVIT_ADDIN_MARKETING_VERSION:^[0-9]+\\.[0-9]+\\.[0-9]+$"
                        "TAVIT_ADDIN_CODE_IDENTITY:^[0-9a-f]+$"
                        "TAVIT_ADDIN_DISTRIBUTION:^(debug|release)$")
  string(REPLACE ":" ";" _pair "${_check}")
  list(GET _pair 0 _name)
  list(GET _pair 1 _pattern)
  if(NOT "${${_name}}" MATCHES "${_pattern}")
    message(FATAL_ERROR "${_name} has the invalid value '${${_name}}'")
  endif()
endforeach()
string(LENGTH "${TAVIT_ADDIN_CODE_IDENTITY}" _length)
if(NOT _length EQUAL 64)
  message(FATAL_ERROR "TAVIT_ADDIN_CODE_IDENTITY must have 64 hexadecimal digits")
endif()

# --- Appcast feeds -----------------------------------------------------------------------------------
# The namespace URI of the appcast format's elements and attributes, as the format publishes it. The feed
# reader keys elements of this namespace "sparkle:<name>" whatever prefix a feed binds to it, so it must
# equal the URI the feeds declare.
set(TAVIT_APPCAST_NAMESPACE_URI "https://tavit.com/xml-namespaces/appcast" CACHE STRING
  "Namespace URI of the appcast format")

# --- Log service -------------------------------------------------------------------------------------
# Hosts of the log-ingest API's two regions; records go to the US region, the EU one is only named in the
# crash reporter's trace-propagation list.
set(TAVIT_LOG_SERVICE_HOST_US "log-api.newrelic.com" CACHE STRING "Host of the log-ingest API, US region")
set(TAVIT_LOG_SERVICE_HOST_EU "log-api.eu.newrelic.com" CACHE STRING "Host of the log-ingest API, EU region")

# Ingest keys of the log service: write-only keys that ship inside both deliverables. A release build
# takes them from the build's environment (TAVIT_LOG_INGEST_KEY_PRODUCTION, _NON_PRODUCTION); without
# one, the key of the current deployment applies. Nothing prints them: the cache holds them as INTERNAL.
foreach(_kind IN ITEMS PRODUCTION NON_PRODUCTION)
  if(DEFINED ENV{TAVIT_LOG_INGEST_KEY_${_kind}})
    set(TAVIT_LOG_INGEST_KEY_${_kind} "$ENV{TAVIT_LOG_INGEST_KEY_${_kind}}" CACHE INTERNAL "" FORCE)
  endif()
endforeach()
if(NOT DEFINED CACHE{TAVIT_LOG_INGEST_KEY_PRODUCTION})
  set(TAVIT_LOG_INGEST_KEY_PRODUCTION "2f6a9c0e1b7d3f5a8c4e0d2b6f9a1c3eVVVVQZKY" CACHE INTERNAL "")
endif()
if(NOT DEFINED CACHE{TAVIT_LOG_INGEST_KEY_NON_PRODUCTION})
  set(TAVIT_LOG_INGEST_KEY_NON_PRODUCTION "b09e1f7a2c3d5e8f0a6b4c9d1e2f3a7bJJJJQZKX" CACHE INTERNAL "")
endif()
foreach(_name IN ITEMS TAVIT_LOG_INGEST_KEY_PRODUCTION TAVIT_LOG_INGEST_KEY_NON_PRODUCTION)
  # An empty key is allowed (the uploader then warns and sends nothing); anything else is 32 hexadecimal
  # digits and a suffix of 8 upper-case letters.
  # (CMake's expressions have no counted repetition: the parts are checked by length.)
  if(NOT "${${_name}}" STREQUAL "")
    string(LENGTH "${${_name}}" _length)
    string(SUBSTRING "${${_name}}" 0 32 _digits)
    if(NOT _length EQUAL 40 OR NOT "${${_name}}" MATCHES "^[0-9a-f]+[A-Z]+$" OR NOT _digits MATCHES "^[0-9a-f]+$")
      message(FATAL_ERROR "${_name} is not an ingest key")
    endif()
  endif()
endforeach()

# --- Code signing ------------------------------------------------------------------------------------
# The add-in accepts an update's library only when it carries a signature by the signing anchor for the
# maker's team (platform/codesign). The anchor is an Ed25519 public key, 64 hexadecimal digits; its secret
# half is held by whoever signs releases (tavit-codesign keygen/sign) and never enters the tree. A build
# that signs its own packages (the demo, a test deployment) passes its own key with
# -DTAVIT_CODESIGN_ANCHOR_KEY=... or the build environment's TAVIT_CODESIGN_ANCHOR_KEY.
if(DEFINED ENV{TAVIT_CODESIGN_ANCHOR_KEY})
  set(TAVIT_CODESIGN_ANCHOR_KEY "$ENV{TAVIT_CODESIGN_ANCHOR_KEY}" CACHE STRING "Code-signing anchor (Ed25519 public key, hex)" FORCE)
endif()
set(TAVIT_CODESIGN_ANCHOR_KEY "9f666161db25bbd5efbf1f658b4d47a58966281e43bcbf16df0c85dd369fe289"
  CACHE STRING "Code-signing anchor (Ed25519 public key, hex)")
set(TAVIT_CODESIGN_TEAM_ID "TAV1T7QK3M" CACHE STRING "The maker's code-signing team identifier")
string(LENGTH "${TAVIT_CODESIGN_ANCHOR_KEY}" _length)
if(NOT _length EQUAL 64 OR NOT TAVIT_CODESIGN_ANCHOR_KEY MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "TAVIT_CODESIGN_ANCHOR_KEY must be 64 lower-case hexadecimal digits")
endif()
string(LENGTH "${TAVIT_CODESIGN_TEAM_ID}" _length)
if(NOT _length EQUAL 10 OR NOT TAVIT_CODESIGN_TEAM_ID MATCHES "^[A-Z0-9]+$")
  message(FATAL_ERROR "TAVIT_CODESIGN_TEAM_ID must be ten upper-case letters and digits")
endif()

# --- Service API --------------------------------------------------------------------------------------
# Hosts of the service's REST API (events, polls, feature flags, telemetry) per kind of environment; the
# environment tables of the code add the paths.
set(TAVIT_SERVICE_API_HOST_PRODUCTION "api.tavitapp.com" CACHE STRING "Host of the service's REST API, production")
set(TAVIT_SERVICE_API_HOST_STAGING "api.tavitapp-stage.com" CACHE STRING "Host of the service's REST API, staging")
set(TAVIT_SERVICE_API_HOST_TEST "api.tavitapp-test.com" CACHE STRING "Host of the service's REST API, test")
set(TAVIT_SIGN_IN_HOST_PRODUCTION "auth.tavitapp.com" CACHE STRING "Host of the sign-in service, production")
set(TAVIT_SIGN_IN_HOST_STAGING "auth.tavitapp-stage.com" CACHE STRING "Host of the sign-in service, staging")
set(TAVIT_SIGN_IN_HOST_AUTH2 "auth2.tavitapp-stage.com" CACHE STRING "Host of the second staging sign-in service")
set(TAVIT_SIGN_IN_HOST_AUTH3 "auth3.tavitapp-stage.com" CACHE STRING "Host of the third staging sign-in service")

# Hosts of the service's web pages, its downloads and its assets, where they differ per kind of
# environment: the appcast feeds (production web host, staging download host) and the interaction
# pictures (production asset host, in every environment).
set(TAVIT_SERVICE_WEB_HOST_PRODUCTION "www.tavitapp.com" CACHE STRING "Host of the service's web pages, production")
set(TAVIT_SERVICE_DOWNLOAD_HOST_STAGING "download.tavitapp-stage.com" CACHE STRING "Host of the service's downloads, staging")
set(TAVIT_SERVICE_ASSET_HOST_PRODUCTION "static.tavitapp.com" CACHE STRING "Host of the service's assets, production")

# --- Web apps and the public site ----------------------------------------------------------------------
# Hosts of the service's two web apps shown by the add-in (the sidebar and the wall): production, staging
# (every other environment but local) and the local development domain, where the sidebar is served on
# port 3000 and the wall on port 4442. The maker's public web site carries the support and product pages.
set(TAVIT_SIDEBAR_HOST_PRODUCTION "sidebar.tavitapp.com" CACHE STRING "Host of the sidebar web app, production")
set(TAVIT_SIDEBAR_HOST_STAGING "sidebar.tavitapp-stage.com" CACHE STRING "Host of the sidebar web app, staging")
set(TAVIT_WALL_HOST_PRODUCTION "wall.tavitapp.com" CACHE STRING "Host of the wall web app, production")
set(TAVIT_WALL_HOST_STAGING "wall.tavitapp-stage.com" CACHE STRING "Host of the wall web app, staging")
set(TAVIT_LOCAL_DEVELOPMENT_DOMAIN "tavitapp.local" CACHE STRING "Domain of the web apps served locally")
set(TAVIT_PUBLIC_WEB_HOST "www.tavitapp.com" CACHE STRING "Host of the maker's public web site")

# --- Crash reporting -----------------------------------------------------------------------------------
# The service's own domains, in the order the crash reporter lists them: production, short company
# domain, staging, test. Network breadcrumbs, failed-request capture and trace propagation apply to them
# and their subdomains only.
set(TAVIT_SERVICE_DOMAIN_PRODUCTION "tavitapp.com" CACHE STRING "Production domain of the service")
set(TAVIT_SERVICE_DOMAIN_SHORT "tav.it" CACHE STRING "Short company domain of the service")
set(TAVIT_SERVICE_DOMAIN_STAGING "tavitapp-stage.com" CACHE STRING "Staging domain of the service")
set(TAVIT_SERVICE_DOMAIN_TEST "tavitapp-test.com" CACHE STRING "Test domain of the service")

# The add-in's crash-report DSN: https://<public key>@<ingest host>/<project>. The public key ships inside
# the library (it only allows sending reports); a build may take another DSN from its environment
# (TAVIT_ADDIN_CRASH_REPORT_DSN). It travels only in the authentication header of the reports.
if(DEFINED ENV{TAVIT_ADDIN_CRASH_REPORT_DSN})
  set(TAVIT_ADDIN_CRASH_REPORT_DSN "$ENV{TAVIT_ADDIN_CRASH_REPORT_DSN}" CACHE INTERNAL "" FORCE)
endif()
if(NOT DEFINED CACHE{TAVIT_ADDIN_CRASH_REPORT_DSN})
  set(TAVIT_ADDIN_CRASH_REPORT_DSN "https://1d7f0c9e2a5b3d8c6e4f1a0b9c7d5e23@o4507311.ingest.sentry.io/4507311082"
      CACHE INTERNAL "")
endif()
if(NOT TAVIT_ADDIN_CRASH_REPORT_DSN MATCHES "^https://[0-9a-f]+@[A-Za-z0-9.-]+(:[0-9]+)?/[0-9]+$")
  message(FATAL_ERROR "TAVIT_ADDIN_CRASH_REPORT_DSN is not a crash-report DSN")
endif()

# The companion app's own crash-report DSN, of the same form as the add-in's (another project of the
# same organisation); a build may take another from its environment (TAVIT_APP_CRASH_REPORT_DSN).
if(DEFINED ENV{TAVIT_APP_CRASH_REPORT_DSN})
  set(TAVIT_APP_CRASH_REPORT_DSN "$ENV{TAVIT_APP_CRASH_REPORT_DSN}" CACHE INTERNAL "" FORCE)
endif()
if(NOT DEFINED CACHE{TAVIT_APP_CRASH_REPORT_DSN})
  set(TAVIT_APP_CRASH_REPORT_DSN "https://8b3e5f1a7c9d2e4f6a0b1c3d5e7f9a42@o4507311.ingest.sentry.io/4507311094"
      CACHE INTERNAL "")
endif()
if(NOT TAVIT_APP_CRASH_REPORT_DSN MATCHES "^https://[0-9a-f]+@[A-Za-z0-9.-]+(:[0-9]+)?/[0-9]+$")
  message(FATAL_ERROR "TAVIT_APP_CRASH_REPORT_DSN is not a crash-report DSN")
endif()
