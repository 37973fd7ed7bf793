// App-level tests follow once the fake backend is in.
