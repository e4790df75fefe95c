// The add-in library: its exported functions live in the components linked into it whole.
