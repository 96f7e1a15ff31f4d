// Three planted faults.
void Give_up(int status) { std::_Exit(status); }
void Stop() {
    abort();
}
void Quit() { ::quick_exit(2); }
