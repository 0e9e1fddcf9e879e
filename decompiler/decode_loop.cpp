// Placeholder until the decode loop lands.
