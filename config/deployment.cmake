# Deployment values per build: service hosts, ingest keys, crash-report DSN, signing anchor, team id.
# Each is a CMake variable here and a constant in Deployment.h.in. A secret is never written here:
# it is read from the environment of the build (see README).
