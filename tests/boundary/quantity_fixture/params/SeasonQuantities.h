// A table of two rows for the checker's own test.
inline constexpr SeasonQuantity kSeasonQuantityTable[] = {
    {"Alpha", "First label", "ProcAlpha", "AlphaFile"},
    {"Beta", "Second label", "ProcBeta", "BetaFile"},
};
