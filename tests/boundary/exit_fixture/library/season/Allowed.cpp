// None of these ends the process: std::exit(1) in a comment, and names
// that only contain the words.
int exit_code = 0;
void on_exit_requested();  // std::abort() is not called
int status = loop.exit_status();
bool aborted = was_aborted(job);
