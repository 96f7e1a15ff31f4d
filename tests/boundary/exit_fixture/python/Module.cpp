// A planted fault in the module.
void Fatal() { std::terminate(); }
