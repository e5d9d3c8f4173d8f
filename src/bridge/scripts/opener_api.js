// filled in by the page API
