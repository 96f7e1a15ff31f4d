// The one way out: allowed.
void program_exit(int code) { std::exit(code); }
