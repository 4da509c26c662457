/* tls-alone: what OpenSSL alone costs for a TLS connect: the default store filled as the library
 * fills it, a file of trusted certificates loaded after it, and one verified handshake with the
 * server, its host name checked; then the TLS close and the exit.
 *
 *   tls-alone <port> <trusted certificates file> <host name>
 *
 * Exits 0 when the handshake verified the server, 1 otherwise. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: tls-alone <port> <trusted certificates file> <host name>\n");
    return 2;
  }
  SSL_CTX* context = SSL_CTX_new(TLS_method());
  if (context == NULL || SSL_CTX_set_default_verify_paths(context) != 1 ||
      SSL_CTX_load_verify_file(context, argv[2]) != 1) {
    ERR_print_errors_fp(stderr);
    return 1;
  }
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, NULL);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)atoi(argv[1]));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
    perror("connect");
    return 1;
  }
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, argv[3]);
  SSL_set1_host(ssl, argv[3]);
  const int verified = SSL_connect(ssl) == 1 && SSL_get_verify_result(ssl) == X509_V_OK;
  if (!verified) {
    ERR_print_errors_fp(stderr);
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  close(fd);
  SSL_CTX_free(context);
  return verified ? 0 : 1;
}
