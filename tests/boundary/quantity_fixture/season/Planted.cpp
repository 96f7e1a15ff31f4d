// Two planted faults: a name listed again, and a literal count.
const char* const kNames[] = {"Alpha", "Beta"};
double quantities[2];
